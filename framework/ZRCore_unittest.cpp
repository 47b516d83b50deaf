#include "framework/ZRCore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ZRCoreCreator.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsg.h"

namespace {

// An object that writes what happens to it into a shared log.
class CLoggedObject : public TCOMIUnknown {
 public:
  CLoggedObject(std::vector<std::string>* log, std::string name, HRESULT init_result = S_OK)
      : log_(log), name_(std::move(name)), init_result_(init_result) {}
  ~CLoggedObject() { log_->push_back(name_ + ".destroyed"); }
  HRESULT Init(void*) override {
    log_->push_back(name_ + ".Init");
    return init_result_;
  }
  HRESULT Uninit() override {
    log_->push_back(name_ + ".Uninit");
    return S_OK;
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  HRESULT init_result_;
};
using LoggedObject = TTComObject<CLoggedObject>;

// A creator that makes logged objects for ids 20 and 21 (21's Init fails).
std::vector<std::string>* g_creator_log = nullptr;
HRESULT MakeTwenty(const ZRCreatorEntry*, TCOMIUnknown** out) {
  *out = LoggedObject::New(g_creator_log, "twenty");
  return S_OK;
}
HRESULT MakeFailingInit(const ZRCreatorEntry*, TCOMIUnknown** out) {
  *out = LoggedObject::New(g_creator_log, "failing", E_OUTOFMEMORY);
  return S_OK;
}
HRESULT RefuseToMake(const ZRCreatorEntry*, TCOMIUnknown**) { return E_UNEXPECTED; }
const ZRCreatorEntry kTestCreators[] = {
    {20, L"", &MakeTwenty},
    {21, L"", &MakeFailingInit},
    {22, L"", &RefuseToMake},
    {23, L"", nullptr},
};

class ZRCoreTest : public testing::Test {
 protected:
  void SetUp() override {
    g_creator_log = &log_;
    core_ = TTComObject<CZRCore>::New();
    creator_ = TTComObject<CZRCoreCreator>::New(kTestCreators, 4);
    ASSERT_EQ(S_OK, core_->RegisterCreator(7, creator_));
  }
  void TearDown() override {
    creator_->Release();
    if (core_) core_->Release();
  }

  std::vector<std::string> log_;
  CZRCore* core_ = nullptr;
  IZRCoreCreator* creator_ = nullptr;
};

TEST_F(ZRCoreTest, RegisteringAnIdTwiceKeepsTheFirstObject) {
  LoggedObject* first = LoggedObject::New(&log_, "first");
  LoggedObject* second = LoggedObject::New(&log_, "second");
  EXPECT_EQ(S_OK, core_->RegisterObject(5, first, FALSE));
  EXPECT_EQ(E_FAIL, core_->RegisterObject(5, second, FALSE));
  EXPECT_EQ(E_FAIL, core_->RegisterObjectNoRef(5, second, FALSE));
  TCOMIUnknown* got = nullptr;
  ASSERT_EQ(S_OK, core_->GetObject(5, &got));
  EXPECT_EQ(first, got);
  EXPECT_EQ(2u, got->Release());  // the caller's and the table's references remain
  second->Release();
  first->Release();
  EXPECT_EQ(std::vector<std::string>{"second.destroyed"}, log_);
  EXPECT_EQ(E_FAIL, core_->GetObject(6, &got));
  EXPECT_EQ(nullptr, got);
}

TEST_F(ZRCoreTest, UnregisterUninitialisesAndReleasesOnlyWhatTheTableOwns) {
  LoggedObject* owned = LoggedObject::New(&log_, "owned");
  LoggedObject* borrowed = LoggedObject::New(&log_, "borrowed");
  ASSERT_EQ(S_OK, core_->RegisterObject(1, owned, TRUE));
  ASSERT_EQ(S_OK, core_->RegisterObjectNoRef(2, borrowed, TRUE));
  owned->Release();  // the table holds the last reference now

  EXPECT_EQ(S_OK, core_->UnregisterObject(1));
  EXPECT_EQ(S_OK, core_->UnregisterObject(2));
  EXPECT_EQ(E_FAIL, core_->UnregisterObject(2));
  EXPECT_EQ((std::vector<std::string>{"owned.Uninit", "owned.destroyed", "borrowed.Uninit"}), log_);
  borrowed->Release();
}

TEST_F(ZRCoreTest, UninitTearsDownInIdOrderWithTheBusLast) {
  for (DWORD id : {9u, 3u, 1u, 8u}) {
    LoggedObject* object = LoggedObject::New(&log_, "id" + std::to_string(id));
    ASSERT_EQ(S_OK, core_->RegisterObject(id, object, id != 8));
    object->Release();
  }
  EXPECT_EQ(S_OK, core_->Uninit());
  EXPECT_EQ((std::vector<std::string>{"id1.Uninit", "id1.destroyed", "id8.destroyed", "id9.Uninit",
                                      "id9.destroyed", "id3.Uninit", "id3.destroyed"}),
            log_);
  TCOMIUnknown* got = nullptr;
  EXPECT_EQ(E_FAIL, core_->GetObject(3, &got));
  EXPECT_EQ(E_FAIL, core_->CreateObject(20, &got));  // the creators went too
}

TEST_F(ZRCoreTest, CreationGoesThroughTheCreatorsAndUndoesAFailedInit) {
  TCOMIUnknown* object = nullptr;
  ASSERT_EQ(S_OK, core_->CreateObjectEx(20, &object, TRUE, nullptr));
  EXPECT_EQ(std::vector<std::string>{"twenty.Init"}, log_);
  object->Release();

  log_.clear();
  EXPECT_EQ(E_OUTOFMEMORY, core_->CreateObjectEx(21, &object, TRUE, nullptr));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ((std::vector<std::string>{"failing.Init", "failing.destroyed"}), log_);
  EXPECT_EQ(E_OUTOFMEMORY, core_->GetOrCreateObject(21, &object, TRUE, nullptr));
  EXPECT_EQ(E_FAIL, core_->GetObject(21, &object));

  for (DWORD id : {22u, 23u, 99u}) {
    EXPECT_EQ(E_FAIL, core_->CreateObject(id, &object)) << id;
    EXPECT_EQ(nullptr, object);
  }
}

TEST_F(ZRCoreTest, GetOrCreateMakesTheObjectOnce) {
  TCOMIUnknown* a = nullptr;
  TCOMIUnknown* b = nullptr;
  ASSERT_EQ(S_OK, core_->GetOrCreateObject(20, &a, TRUE, nullptr));
  ASSERT_EQ(S_OK, core_->GetOrCreateObject(20, &b, TRUE, nullptr));
  EXPECT_EQ(a, b);
  a->Release();
  b->Release();
  EXPECT_EQ(std::vector<std::string>{"twenty.Init"}, log_);
  core_->Release();  // the table's reference goes with it, after an Uninit
  core_ = nullptr;
  EXPECT_EQ((std::vector<std::string>{"twenty.Init", "twenty.Uninit", "twenty.destroyed"}), log_);
}

TEST(ZRCoreCreatorTest, ProgramCreatorKnowsTheCoreTheBusAndTheConfigurationFile) {
  IZRCoreCreator* creator = nullptr;
  ASSERT_EQ(S_OK, CreateZRCoreCreator(&creator));
  TCOMIUnknown* object = nullptr;
  ASSERT_EQ(S_OK, creator->CreateObject(kZRCoreObjectId, &object));
  object->Release();
  ASSERT_EQ(S_OK, creator->CreateObject(kZRMsgObjectId, &object));
  object->Release();
  EXPECT_EQ(E_FAIL, creator->CreateObject(kZRConfigFileObjectId, &object));  // not supplied yet
  EXPECT_EQ(E_FAIL, creator->CreateObject(2, &object));

  static std::vector<std::string> log;
  log.clear();
  SetZRConfigFileCreator([](TCOMIUnknown** out) -> HRESULT {
    *out = LoggedObject::New(&log, "config");
    return S_OK;
  });
  ASSERT_EQ(S_OK, creator->CreateObject(kZRConfigFileObjectId, &object));
  object->Release();
  SetZRConfigFileCreator(nullptr);
  EXPECT_EQ(std::vector<std::string>{"config.destroyed"}, log);
  creator->Release();
}

TEST(ZRCoreStartupTest, CoreThenBusThenShutdown) {
  IZRMsg* bus = nullptr;
  EXPECT_EQ(E_FAIL, GetZRMsg(&bus));
  EXPECT_EQ(E_FAIL, StartZRMsgBus());  // no core yet
  EXPECT_EQ(FALSE, PostZRMsg(100, 0));

  ASSERT_EQ(S_OK, StartZRCore());
  EXPECT_EQ(E_FAIL, StartZRCore());  // one core per process
  EXPECT_EQ(E_FAIL, GetZRMsg(&bus));  // no bus yet

  ASSERT_EQ(S_OK, StartZRMsgBus());
  EXPECT_EQ(E_FAIL, StartZRMsgBus());  // id 3 is taken: the second bus is undone
  ASSERT_EQ(S_OK, GetZRMsg(&bus));
  EXPECT_EQ(3u, bus->AddRef());  // the table's, ours, this one
  bus->Release();

  // The creator was registered: the core makes further objects through it.
  IZRCore* core = AcquireZRCore();
  ASSERT_NE(nullptr, core);
  TCOMIUnknown* another_core = nullptr;
  EXPECT_EQ(S_OK, core->CreateObject(kZRCoreObjectId, &another_core));
  another_core->Release();
  core->Release();

  ShutdownZRCore();
  IZRMsg* after = nullptr;
  EXPECT_EQ(E_FAIL, GetZRMsg(&after));
  EXPECT_EQ(nullptr, AcquireZRCore());
  // The bus we still hold outlives the core and was uninitialised: its window is gone.
  EXPECT_EQ(FALSE, bus->PostMsg(100, 0, FALSE));
  EXPECT_EQ(0u, bus->Release());
  ShutdownZRCore();  // harmless twice
}

}  // namespace
