/*
 * Tests the three overlays together, as Explorer would use them. The fixture makes each overlay
 * through the class factory and asks it for its priority. Claimants then asks all three about one
 * path and joins their yes answers into a string of letters. State sets are filled through the
 * registry the overlays share, so the cases check which single overlay an item gets, how paths are
 * canonicalised, and how the icon path is read from a registry key the fixture owns.
 */
#include "shellext/LumoIconOverlayShellExt.h"

#include <gtest/gtest.h>
#include <shlguid.h>

#include <string>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/StringUtil.h"
#include "shellext/ShellExtClassFactory.h"
#include "shellext/ShellExtState.h"
#include "Util/testing/ScopedTestKey.h"

namespace shellext {
namespace {

// The three overlays as Explorer holds them: made through the class factory and asked for
// their priority once, so each knows which overlays come before it.
class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t kind = 0; kind < kOverlayKindCount; ++kind) {
      overlays_[kind] = Make(kind);
      ASSERT_NE(nullptr, overlays_[kind]);
      int priority = -1;
      // Claims asks the registry for overlays with a lower priority number than priority_, and
      // GetPriority is what sets priority_ and records the owner. Without this call every
      // priority_ stays 0, no overlay would defer to another, and the normal overlay would claim
      // failed items too.
      ASSERT_EQ(S_OK, overlays_[kind]->GetPriority(&priority));
    }
    // Set after the overlays exist; IsMemberOf reads state_.root() on every call, so the order
    // does not matter.
    state_.set_root(L"C:\\Sync");
  }
  void TearDown() override {
    for (auto*& overlay : overlays_) {
      if (overlay) overlay->Release();
      overlay = nullptr;
    }
    // Each overlay's destructor removes it from the registry, so a nonzero size here means an
    // overlay outlived its last Release.
    EXPECT_EQ(0u, state_.registry().size());
  }

  IShellIconOverlayIdentifier* Make(uint32_t kind) {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(S_OK, GetShellExtClassObject(state_, kOverlayClassIds[kind], IID_IClassFactory,
                                           reinterpret_cast<void**>(&factory)));
    if (!factory) return nullptr;
    IShellIconOverlayIdentifier* overlay = nullptr;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IShellIconOverlayIdentifier,
                                            reinterpret_cast<void**>(&overlay)));
    factory->Release();
    return overlay;
  }

  // Which overlays claim `path`: "" none, else the kinds' letters n (normal), s, f.
  std::string Claimants(const wchar_t* path) {
    std::string who;
    const char letters[] = {'n', 's', 'f'};
    for (uint32_t kind = 0; kind < kOverlayKindCount; ++kind) {
      const HRESULT hr = overlays_[kind]->IsMemberOf(path, FILE_ATTRIBUTE_NORMAL);
      // IsMemberOf has only these two answers; anything else, such as an E_ code, fails the test
      // with the value in hex.
      EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
      // Kinds 0, 1 and 2 are normal, synchronising and failed (see PriorityByKind), so a result
      // like "sf" would mean two overlays claimed one item.
      if (hr == S_OK) who.push_back(letters[kind]);
    }
    return who;
  }

  void SetState(const std::wstring& path, int32_t state) {
    // Lowercased here because Claims looks up the lowercased item in the set; "C:\SYNC\S.TXT"
    // below checks that a path stored in another case is still found.
    state_.registry().UpdateOverlayState(ToLowerCase(path), state);
  }

  CShellExtState state_;
  IShellIconOverlayIdentifier* overlays_[kOverlayKindCount] = {};
};

struct MembershipCase {
  const wchar_t* path;
  const char* claimants;
};

TEST_F(OverlayTest, EachItemCarriesOneOverlayByPriority) {
  SetState(L"C:\\Sync\\a\\b\\f.txt", 2);  // failed, two folders down
  SetState(L"C:\\SYNC\\S.TXT", 1);        // synchronising, sent in another letter case
  // Tracing the root: the failed set holds c:\sync\a\b\f.txt, so HasStateBelow lets failed
  // (priority 0) claim it. Synchronising also has a non-empty set, but it first asks failed, which
  // claims, so it answers no. Normal asks both and answers no.
  const MembershipCase cases[] = {
      {L"C:\\Sync", "f"},                 // the root shows the winning non-empty set
      {L"C:\\Sync\\a", "f"},              // parents of the failed file
      {L"C:\\Sync\\a\\b", "f"},
      {L"C:\\Sync\\a\\b\\f.txt", "f"},
      {L"C:\\SYNC\\A\\B\\F.TXT", "f"},
      {L"C:\\Sync\\a\\sibling.txt", "n"},
      {L"C:\\Sync\\a b", "n"},            // shares the text "C:\Sync\a", not the folder
      {L"C:\\Sync\\s.txt", "s"},
      {L"C:\\Sync\\other\\x.txt", "n"},
      {L"C:\\Sync2", ""},                 // shares a prefix of characters with the root
      {L"C:\\Sync2\\x.txt", ""},
      {L"C:\\Sync\\.Lumo.cache", ""},     // the download cache and everything in it
      {L"C:\\Sync\\.lumo.CACHE\\part.tmp", ""},
      {L"D:\\Sync\\x.txt", ""},
      {L"C:\\", ""},
      {L"C:\\Other", ""},
      // Taken in their canonical form: a path that leaves the root through ".." is not its item.
      {L"C:\\Sync\\..\\Other\\x.txt", ""},
      {L"C:\\Sync\\..\\Sync2\\x.txt", ""},
      {L"C:\\Sync\\a\\..\\s.txt", "s"},
      {L"C:\\Sync\\.\\a\\b\\f.txt", "f"},
      {L"C:/Sync/a//b/f.txt", "f"},
      {L"C:\\Sync\\..\\..\\..\\x.txt", ""},
      {L"C:Sync\\x.txt", ""},               // relative to C:'s current folder
      {L"\\\\?\\C:\\Sync\\..\\x.txt", ""},
      {L"Sync\\x.txt", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.claimants, Claimants(c.path)) << c.path;
}

TEST_F(OverlayTest, RootShowsNormalOnceTheStateSetsEmpty) {
  EXPECT_EQ("n", Claimants(L"C:\\Sync"));
  SetState(L"C:\\Sync\\x.txt", 1);
  // The synchronising set is no longer empty and holds an entry below the root, so the root now
  // shows "s".
  EXPECT_EQ("s", Claimants(L"C:\\Sync"));
  EXPECT_EQ("s", Claimants(L"C:\\Sync\\x.txt"));
  SetState(L"C:\\Sync\\x.txt", 2);  // moves from one set to the other
  EXPECT_EQ("f", Claimants(L"C:\\Sync\\x.txt"));
  // Different letter case from the earlier calls, but SetState lowercases it, so it matches the
  // stored entry and removes it.
  SetState(L"c:\\sync\\X.TXT", 0);  // in sync again
  EXPECT_EQ("n", Claimants(L"C:\\Sync\\x.txt"));
  EXPECT_EQ("n", Claimants(L"C:\\Sync"));
}

TEST_F(OverlayTest, ClearingTheStatesLeavesOnlyNormal) {
  SetState(L"C:\\Sync\\x.txt", 2);
  // With both sets empty, no overlay outranks normal, which claims every item inside the root.
  state_.registry().ClearOverlayStates();
  EXPECT_EQ("n", Claimants(L"C:\\Sync\\x.txt"));
}

TEST_F(OverlayTest, NothingIsAMemberWhileSyncingIsPausedOrWithoutRoot) {
  SetState(L"C:\\Sync\\x.txt", 2);
  // IsMemberOf tests sync_active before anything else, so even the root is refused.
  state_.set_sync_active(false);
  EXPECT_EQ("", Claimants(L"C:\\Sync\\x.txt"));
  EXPECT_EQ("", Claimants(L"C:\\Sync"));
  state_.set_sync_active(true);
  EXPECT_EQ("f", Claimants(L"C:\\Sync\\x.txt"));
  // An empty root makes IsRootOrInside false for every item, including the empty path.
  state_.set_root(L"");
  EXPECT_EQ("", Claimants(L"C:\\Sync\\x.txt"));
  EXPECT_EQ("", Claimants(L""));
}

TEST_F(OverlayTest, NullPathIsNotAMember) {
  // The null check comes before the root is read, so each kind answers S_FALSE whatever the state.
  for (auto* overlay : overlays_) EXPECT_EQ(S_FALSE, overlay->IsMemberOf(nullptr, 0));
}

TEST_F(OverlayTest, ShortRootOnlyMatchesItself) {
  // "C:" is shorter than three characters, so IsRootOrInside skips the parent test: only an item
  // equal to the root (ignoring case) matches, and "C:\x.txt" does not.
  state_.set_root(L"C:");
  EXPECT_EQ("n", Claimants(L"C:"));
  EXPECT_EQ("", Claimants(L"C:\\x.txt"));
}

TEST_F(OverlayTest, ReleasedOverlayIsNeitherCalledNorExcluding) {
  SetState(L"C:\\Sync\\x.txt", 2);
  ASSERT_NE(nullptr, state_.registry().PriorityOwner(0));
  // 0 means this was the last reference, so the destructor ran and removed the overlay from the
  // registry and from priority 0.
  EXPECT_EQ(0u, overlays_[kOverlayFailed]->Release());
  overlays_[kOverlayFailed] = nullptr;
  EXPECT_EQ(nullptr, state_.registry().PriorityOwner(0));
  // The failed overlay left the priority map: the normal overlay takes the item.
  EXPECT_EQ(S_OK, overlays_[kOverlayNormal]->IsMemberOf(L"C:\\Sync\\x.txt", 0));
  EXPECT_EQ(S_FALSE, overlays_[kOverlaySynchronising]->IsMemberOf(L"C:\\Sync\\x.txt", 0));
  // Only the normal and synchronising overlays remain registered.
  EXPECT_EQ(2u, state_.registry().size());
}

TEST_F(OverlayTest, PriorityByKind) {
  const int expected[] = {2, 1, 0};
  for (uint32_t kind = 0; kind < kOverlayKindCount; ++kind) {
    int priority = -1;
    EXPECT_EQ(S_OK, overlays_[kind]->GetPriority(&priority));
    EXPECT_EQ(expected[kind], priority);
    EXPECT_EQ(E_POINTER, overlays_[kind]->GetPriority(nullptr));
  }
  IShellIconOverlayIdentifier* unknown = nullptr;
  // Made directly rather than through the class factory, because kind 3 has no class id; any kind
  // of kOverlayKindCount or more claims nothing.
  ASSERT_EQ(S_OK, utils::TComObject<CLumoIconOverlayShellExt>::CreateInstance(
                      IID_IShellIconOverlayIdentifier, reinterpret_cast<void**>(&unknown), state_, 3u));
  int priority = -1;
  // PriorityOf knows no kind 3, so GetPriority answers kUnknownKindPriority and registers no
  // priority owner.
  EXPECT_EQ(S_FALSE, unknown->GetPriority(&priority));
  EXPECT_EQ(100, priority);
  EXPECT_EQ(S_FALSE, unknown->IsMemberOf(L"C:\\Sync", 0));
  unknown->Release();
}

TEST_F(OverlayTest, OffersOnlyTheOverlayInterface) {
  core_log::ScopedLogCapture log;
  IUnknown* unknown = nullptr;
  EXPECT_EQ(S_OK, overlays_[0]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  ASSERT_NE(nullptr, unknown);
  unknown->Release();
  // Preset to a non-null value to check that a refused QueryInterface clears the out pointer.
  IPersistFile* persist = reinterpret_cast<IPersistFile*>(1);
  EXPECT_EQ(E_NOINTERFACE, overlays_[0]->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)));
  EXPECT_EQ(nullptr, persist);
  // A null out pointer is refused, but this call is still logged, making three logged calls in
  // all.
  EXPECT_EQ(E_POINTER, overlays_[0]->QueryInterface(IID_IUnknown, nullptr));
  // Every call, refused ones too, is logged on the way in and on the way out.
  int entered = 0, left = 0;
  for (const std::string& line : log.lines()) {
    entered += line.find("Enter Function CLumoIconOverlayShellExt::QueryInterface ---") != std::string::npos;
    left += line.find("Leave Function CLumoIconOverlayShellExt::QueryInterface ---") != std::string::npos;
  }
  EXPECT_EQ(3, entered);
  EXPECT_EQ(3, left);
}

class OverlayInfoTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    // ReadRegistryString reads kOverlayIconsKey under this root, so the icons come from the key
    // the fixture owns.
    state_.set_overlay_icons_root(key_.get());
  }
  void SetIcon(const wchar_t* value_name, const std::wstring& path) {
    // The byte count includes the terminating null, as a REG_SZ value needs.
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(key_.get(), kOverlayIconsKey, value_name, REG_SZ, path.c_str(),
                                             DWORD((path.size() + 1) * sizeof(wchar_t))));
  }

  ScopedTestKey key_;
};

TEST_F(OverlayInfoTest, ReadsTheIconPathOnceItIsRegistered) {
  wchar_t buffer[MAX_PATH] = L"junk";
  int index = -1;
  DWORD flags = 99;
  // With no value registered, icon_path_ stays empty and the outputs are reset. The next call
  // therefore reads the registry again, which the S_OK below relies on.
  EXPECT_EQ(S_FALSE, overlays_[kOverlayNormal]->GetOverlayInfo(buffer, MAX_PATH, &index, &flags));
  EXPECT_STREQ(L"", buffer);
  EXPECT_EQ(0, index);
  EXPECT_EQ(0u, flags);

  const std::wstring icon = L"C:\\Program Files\\Lumo\\res\\NormalIcon.ico";
  SetIcon(L"NormalIcon", icon);
  // Reads and caches the path. Later calls copy the cached path even if the value changes.
  EXPECT_EQ(S_OK, overlays_[kOverlayNormal]->GetOverlayInfo(buffer, MAX_PATH, &index, &flags));
  EXPECT_EQ(icon, buffer);
  // kOverlayIconIndex, passed with ISIOI_ICONFILE.
  EXPECT_EQ(6, index);
  EXPECT_EQ(DWORD(ISIOI_ICONFILE), flags);

  // The icon has 40 characters. A capacity of 40 leaves no room for the terminating null and is
  // refused; 41 fits.
  const int exact = int(icon.size());
  EXPECT_EQ(E_INVALIDARG, overlays_[kOverlayNormal]->GetOverlayInfo(buffer, exact, &index, &flags));
  EXPECT_EQ(S_OK, overlays_[kOverlayNormal]->GetOverlayInfo(buffer, exact + 1, &index, &flags));
  EXPECT_EQ(icon, buffer);
}

TEST_F(OverlayInfoTest, EveryStateHasItsIconAndItsItems) {
  const wchar_t* const icons[] = {L"C:\\Lumo\\res\\NormalIcon.ico", L"C:\\Lumo\\res\\SynchronizingIcon.ico",
                                  L"C:\\Lumo\\res\\SyncFailIcon.ico"};
  // Each kind reads its own value name, so each kind gets its own icon.
  for (uint32_t kind = 0; kind < kOverlayKindCount; ++kind) SetIcon(kOverlayRegistrations[kind].icon_value, icons[kind]);
  SetState(L"C:\\Sync\\busy.txt", 1);
  SetState(L"C:\\Sync\\bad.txt", 2);
  const wchar_t* const items[] = {L"C:\\Sync\\fine.txt", L"C:\\Sync\\busy.txt", L"C:\\Sync\\bad.txt"};
  const char* const claimants[] = {"n", "s", "f"};
  for (uint32_t kind = 0; kind < kOverlayKindCount; ++kind) {
    wchar_t buffer[MAX_PATH] = L"junk";
    int index = -1;
    DWORD flags = 0;
    EXPECT_EQ(S_OK, overlays_[kind]->GetOverlayInfo(buffer, MAX_PATH, &index, &flags)) << kind;
    EXPECT_STREQ(icons[kind], buffer) << kind;
    EXPECT_EQ(DWORD(ISIOI_ICONFILE), flags) << kind;
    // The same three overlays, asked about one item per state, each claim only their own item.
    EXPECT_EQ(claimants[kind], Claimants(items[kind])) << kind;
  }
}

TEST_F(OverlayInfoTest, RefusesBadArguments) {
  wchar_t buffer[8];
  int index = 0;
  DWORD flags = 0;
  auto* overlay = overlays_[kOverlaySynchronising];
  EXPECT_EQ(E_POINTER, overlay->GetOverlayInfo(nullptr, 8, &index, &flags));
  EXPECT_EQ(E_POINTER, overlay->GetOverlayInfo(buffer, 8, nullptr, &flags));
  EXPECT_EQ(E_POINTER, overlay->GetOverlayInfo(buffer, 8, &index, nullptr));
  // Capacity is checked before anything is written, so zero and negative sizes leave the buffer
  // untouched.
  EXPECT_EQ(E_INVALIDARG, overlay->GetOverlayInfo(buffer, 0, &index, &flags));
  EXPECT_EQ(E_INVALIDARG, overlay->GetOverlayInfo(buffer, -1, &index, &flags));
}

}  // namespace
}  // namespace shellext
