/*
 * Tests the class factory through GetShellExtClassObject, each with its own CShellExtState. The
 * tests cover which class ids get a factory, and that refused creations leave the out pointer null
 * and the state's registry empty. They also check that overlays come only from the thread that
 * made the first one, while menus come from any thread. A last test checks the log text of a class
 * id.
 */
#include "shellext/ShellExtClassFactory.h"

#include <gtest/gtest.h>
#include <shlguid.h>
#include <shlobj.h>

#include <thread>

#include "shellext/ShellExtClassIds.h"
#include "shellext/ShellExtState.h"

namespace shellext {
namespace {

class ClassFactoryTest : public ::testing::Test {
 protected:
  IClassFactory* Factory(REFCLSID clsid) {
    IClassFactory* factory = nullptr;
    // EXPECT rather than ASSERT because gtest's ASSERT needs a void function; callers check the
    // returned pointer for null themselves.
    EXPECT_EQ(S_OK, GetShellExtClassObject(state_, clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    return factory;
  }
  // CreateInstance on a thread of its own; its result, and the object released there.
  HRESULT CreateOnOtherThread(IClassFactory* factory, REFIID riid) {
    HRESULT hr = E_UNEXPECTED;
    // The join comes before returning, so hr and the captured references are read only after the
    // thread has finished with them.
    std::thread([&] {
      IUnknown* object = nullptr;
      hr = factory->CreateInstance(nullptr, riid, reinterpret_cast<void**>(&object));
      if (object) object->Release();
    }).join();
    return hr;
  }

  CShellExtState state_;
};

TEST_F(ClassFactoryTest, ServesTheFourClassesOnly) {
  for (const CLSID* clsid : {&kOverlayClassIds[0], &kOverlayClassIds[1], &kOverlayClassIds[2], &CLSID_LumoContextMenu}) {
    IClassFactory* factory = Factory(*clsid);
    ASSERT_NE(nullptr, factory);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(S_OK, factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    unknown->Release();
    EXPECT_EQ(E_NOTIMPL, factory->LockServer(TRUE));
    // A count of 0 shows the factory held the only reference and is destroyed.
    EXPECT_EQ(0u, factory->Release());
  }
  // A non-null start value shows the refusal clears *out; IID_IUnknown serves as a class id that
  // maps to no kind.
  IClassFactory* factory = reinterpret_cast<IClassFactory*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
            GetShellExtClassObject(state_, IID_IUnknown, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  EXPECT_EQ(nullptr, factory);
  // The factory's interface table lists only IClassFactory, so asking it for IShellExtInit gives
  // E_NOINTERFACE.
  EXPECT_EQ(E_NOINTERFACE, GetShellExtClassObject(state_, CLSID_LumoContextMenu, IID_IShellExtInit,
                                                  reinterpret_cast<void**>(&factory)));
  EXPECT_EQ(E_POINTER, GetShellExtClassObject(state_, CLSID_LumoContextMenu, IID_IClassFactory, nullptr));
}

TEST_F(ClassFactoryTest, RefusedCreationsLeaveNoObject) {
  IClassFactory* factory = Factory(kOverlayClassIds[kOverlayNormal]);
  ASSERT_NE(nullptr, factory);
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));
  // Any non-null outer triggers the refusal; the factory itself is passed only for convenience.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(factory, IID_IUnknown, reinterpret_cast<void**>(&object)));
  EXPECT_EQ(nullptr, object);
  // An interface the overlay does not offer: the new object goes again.
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IPersistFile, reinterpret_cast<void**>(&object)));
  EXPECT_EQ(nullptr, object);
  // An empty registry shows the overlay object made and refused for IPersistFile did not stay
  // registered.
  EXPECT_EQ(0u, state_.registry().size());
  factory->Release();
}

TEST_F(ClassFactoryTest, OverlaysComeFromOneThreadMenusFromAny) {
  IClassFactory* overlays = Factory(kOverlayClassIds[kOverlaySynchronising]);
  IClassFactory* menus = Factory(CLSID_LumoContextMenu);
  ASSERT_NE(nullptr, overlays);
  ASSERT_NE(nullptr, menus);
  IShellIconOverlayIdentifier* overlay = nullptr;
  ASSERT_EQ(S_OK, overlays->CreateInstance(nullptr, IID_IShellIconOverlayIdentifier, reinterpret_cast<void**>(&overlay)));
  // The overlay made just above claimed this thread, so a second thread is refused, while a menu
  // is still made there.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, CreateOnOtherThread(overlays, IID_IShellIconOverlayIdentifier));
  EXPECT_EQ(S_OK, CreateOnOtherThread(menus, IID_IContextMenu));
  overlay->Release();
  // The first overlay's thread stays the overlay thread after the overlay is gone.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, CreateOnOtherThread(overlays, IID_IShellIconOverlayIdentifier));
  overlays->Release();
  menus->Release();
  // After every object and both factories are released, nothing remains registered.
  EXPECT_EQ(0u, state_.registry().size());
}

TEST(GuidLogTextTest, MatchesTheLogFormat) {
  // The expected text is lower-case hex, with the eight Data4 bytes joined without a dash.
  EXPECT_EQ(L"0ecae043-56d4-4f2e-9fff22a319e66968", FormatGuidForLog(kOverlayClassIds[0]));
}

}  // namespace
}  // namespace shellext
