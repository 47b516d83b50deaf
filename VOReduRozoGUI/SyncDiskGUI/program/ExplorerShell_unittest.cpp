#include "VOReduRozoGUI/SyncDiskGUI/program/ExplorerShell.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <thread>

#include "Util/testing/ScopedTempDir.h"

namespace {

// The target, description and icon of a saved shell link.
struct LinkContents {
  std::wstring target, description, icon;
};

bool ReadLink(const std::wstring& path, LinkContents* contents) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  IPersistFile* file = nullptr;
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Load(path.c_str(), STGM_READ));
  if (ok) {
    wchar_t text[MAX_PATH] = {};
    link->GetPath(text, MAX_PATH, nullptr, 0);
    contents->target = text;
    link->GetDescription(text, MAX_PATH);
    contents->description = text;
    int index = 0;
    link->GetIconLocation(text, MAX_PATH, &index);
    contents->icon = text;
  }
  if (file) file->Release();
  link->Release();
  return ok;
}

TEST(SendToShortcutTest, RoundTrip) {
  CoInitialize(nullptr);
  ScopedTempDir folder;
  const std::wstring name = L"LumoTest" + std::to_wstring(GetCurrentProcessId());
  std::wstring link;
  ASSERT_TRUE(CreateSendToShortcut(folder.path(), name, L"C:\\Lumo\\Res\\logo.ico", &link));
  EXPECT_EQ(GetSendToLinkPath(name), link);
  EXPECT_EQ(name + L".lnk", link.substr(link.rfind(L'\\') + 1));
  LinkContents contents;
  ASSERT_TRUE(ReadLink(link, &contents));
  EXPECT_EQ(0, _wcsicmp(folder.path().c_str(), contents.target.c_str())) << contents.target.c_str();
  EXPECT_EQ(name, contents.description);
  EXPECT_EQ(L"C:\\Lumo\\Res\\logo.ico", contents.icon);

  EXPECT_TRUE(DeleteSendToShortcut(name));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(link.c_str()));
  EXPECT_TRUE(DeleteSendToShortcut(name));  // none left: still fine
  CoUninitialize();
}

TEST(ShowItemInFolderTest, AnEmptyPathOrAPathThatNamesNothingIsRefused) {
  EXPECT_FALSE(ShowItemInFolder(L""));
  EXPECT_FALSE(ShowItemInFolder(L"Q:\\no\\such\\folder"));
}

// What CoInitializeEx says on this thread now: S_OK when COM was not initialised here, S_FALSE
// when it still was in the same apartment. The probe's own initialisation is undone.
HRESULT ProbeApartment(DWORD model) {
  const HRESULT result = CoInitializeEx(nullptr, model);
  if (SUCCEEDED(result)) CoUninitialize();
  return result;
}

// Ten "open the folder" calls leave COM on the calling thread as they found it: nothing left
// initialised on a plain thread, and the caller's own apartment not torn down.
TEST(ShowItemInFolderTest, ComIsBalancedAfterTenCalls) {
  ScopedTempDir folder;
  HRESULT plain = E_FAIL, in_apartment = E_FAIL;
  std::thread([&] {
    for (int i = 0; i < 10; ++i) ShowItemInFolder(folder.path());
    plain = ProbeApartment(COINIT_MULTITHREADED);
  }).join();
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (int i = 0; i < 10; ++i) ShowItemInFolder(folder.path());
    in_apartment = ProbeApartment(COINIT_APARTMENTTHREADED);
    CoUninitialize();
  }).join();
  EXPECT_EQ(S_OK, plain);
  EXPECT_EQ(S_FALSE, in_apartment);
}

}  // namespace
