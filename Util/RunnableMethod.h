#pragma once

#include <type_traits>

#include "Util/Task.h"
#include "Util/Tuple.h"

// A posted member-function call: holds one reference of the object (AddRef/Release), the method
// and copies of its arguments. Run calls the method; Cancel drops the reference so the object
// can go away before the task is deleted.
template <class T, class Method, class Params>
class RunnableMethod : public CancelableTask {
 public:
  RunnableMethod(T* obj, Method method, const Params& params)
      : obj_(obj), method_(method), params_(params) {
    if (obj_) obj_->AddRef();
  }
  ~RunnableMethod() override { ReleaseCallee(); }

  void Run() override {
    if (obj_) DispatchToMethod(obj_, method_, params_);
  }
  void Cancel() override { ReleaseCallee(); }

  T* callee() const { return obj_; }

 private:
  void ReleaseCallee() {
    if (obj_) {
      T* obj = obj_;
      obj_ = nullptr;
      obj->Release();
    }
  }

  T* obj_;
  Method method_;
  Params params_;
};

// The tuple elements keep the decayed argument types: a method taking `const FilePath&`
// receives a reference to the task's own copy.
template <class T, class Method>
CancelableTask* NewRunnableMethod(T* obj, Method method) {
  return new RunnableMethod<T, Method, Tuple0>(obj, method, Tuple0());
}

template <class T, class Method, class A>
CancelableTask* NewRunnableMethod(T* obj, Method method, const A& a) {
  using Params = Tuple1<std::decay_t<A>>;
  return new RunnableMethod<T, Method, Params>(obj, method, Params(a));
}

template <class T, class Method, class A, class B>
CancelableTask* NewRunnableMethod(T* obj, Method method, const A& a, const B& b) {
  using Params = Tuple2<std::decay_t<A>, std::decay_t<B>>;
  return new RunnableMethod<T, Method, Params>(obj, method, Params(a, b));
}

template <class T, class Method, class A, class B, class C>
CancelableTask* NewRunnableMethod(T* obj, Method method, const A& a, const B& b, const C& c) {
  using Params = Tuple3<std::decay_t<A>, std::decay_t<B>, std::decay_t<C>>;
  return new RunnableMethod<T, Method, Params>(obj, method, Params(a, b, c));
}
