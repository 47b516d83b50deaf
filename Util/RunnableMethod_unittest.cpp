#include "Util/RunnableMethod.h"

#include <gtest/gtest.h>

#include <string>

#include "Util/RefCounted.h"

namespace {

class Recorder : public CZRRefCountedThreadSafe<Recorder> {
 public:
  explicit Recorder(bool* destroyed) : destroyed_(destroyed) {}

  void NoArgs() { calls += "0;"; }
  void OneArg(const std::string& a) { calls += a + ";"; }
  void TwoArgs(int a, const std::wstring& b) { calls += std::to_string(a) + std::to_string(b.size()) + ";"; }
  void ThreeArgs(int a, int b, int c) { calls += std::to_string(a + b + c) + ";"; }
  void Mutates(int& value) { value = 42; last_seen = value; }

  std::string calls;
  int last_seen = 0;

 private:
  friend struct CZRDefaultRefCountedThreadSafeTraits<Recorder>;
  ~Recorder() { *destroyed_ = true; }
  bool* destroyed_;
};

TEST(RunnableMethodTest, RunPassesCopiesOfTheArgumentsForEveryArity) {
  bool destroyed = false;
  scoped_refptr<Recorder> r(new Recorder(&destroyed));
  std::string text = "one";
  CancelableTask* tasks[] = {
      NewRunnableMethod(r.get(), &Recorder::NoArgs),
      NewRunnableMethod(r.get(), &Recorder::OneArg, text),
      NewRunnableMethod(r.get(), &Recorder::TwoArgs, 7, std::wstring(L"ab")),
      NewRunnableMethod(r.get(), &Recorder::ThreeArgs, 1, 2, 3),
  };
  text = "changed after posting";
  for (CancelableTask* t : tasks) {
    t->Run();
    delete t;
  }
  EXPECT_EQ("0;one;72;6;", r->calls);
  EXPECT_FALSE(destroyed);
}

TEST(RunnableMethodTest, MethodSeesTheTasksOwnCopy) {
  bool destroyed = false;
  scoped_refptr<Recorder> r(new Recorder(&destroyed));
  int caller_value = 1;
  CancelableTask* t = NewRunnableMethod(r.get(), &Recorder::Mutates, caller_value);
  t->Run();
  delete t;
  EXPECT_EQ(1, caller_value);
  EXPECT_EQ(42, r->last_seen);
}

TEST(RunnableMethodTest, TaskHoldsAReferenceUntilDeleted) {
  bool destroyed = false;
  Recorder* raw = new Recorder(&destroyed);
  CancelableTask* t;
  {
    scoped_refptr<Recorder> r(raw);
    t = NewRunnableMethod(raw, &Recorder::NoArgs);
  }
  EXPECT_FALSE(destroyed);  // the task's reference keeps it
  t->Run();
  EXPECT_EQ("0;", raw->calls);
  delete t;
  EXPECT_TRUE(destroyed);
}

TEST(RunnableMethodTest, CancelDropsTheObjectAndRunThenDoesNothing) {
  bool destroyed = false;
  Recorder* raw = new Recorder(&destroyed);
  CancelableTask* t;
  {
    scoped_refptr<Recorder> r(raw);
    t = NewRunnableMethod(raw, &Recorder::NoArgs);
  }
  t->Cancel();
  EXPECT_TRUE(destroyed);
  t->Run();  // must not touch the released object
  t->Cancel();
  delete t;
}

}  // namespace
