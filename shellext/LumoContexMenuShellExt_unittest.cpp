/*
 * Tests the context menu as Explorer meets it, made through the class factory, using real
 * temporary folders for the sources and the sync root. The fixture creates the object, gets its
 * IShellExtInit and writes two files. Each test sets the root through the shared state when it
 * needs one and initializes with a data object built from a list of paths. The tests check the
 * served interfaces, how the selection is read, the inserted items and their ids, the copy and its
 * refusals, and the command strings. TearDown releases both interfaces and expects the registry to
 * be empty again.
 */
#include "shellext/LumoContexMenuShellExt.h"

#include <gtest/gtest.h>
#include <shlguid.h>

#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "shellext/ShellExtClassFactory.h"
#include "shellext/ShellExtClassIds.h"
#include "shellext/ShellExtState.h"
#include "shellext/testing/HDropDataObject.h"

namespace shellext {
namespace {

// A context menu made through the class factory, as Explorer makes it, over two files in a
// source folder; the sync root is a second folder.
class ContextMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, GetShellExtClassObject(state_, CLSID_LumoContextMenu, IID_IClassFactory,
                                           reinterpret_cast<void**>(&factory)));
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IContextMenu3, reinterpret_cast<void**>(&menu_)));
    // The factory is released at once; the object lives on through menu_.
    factory->Release();
    ASSERT_EQ(S_OK, menu_->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init_)));

    // Listed out of order. The comparisons below build a set, so order does not matter.
    files_ = {source_.Child(L"b.txt"), source_.Child(L"a.txt")};
    for (const auto& file : files_) ASSERT_TRUE(ScopedTempDir::WriteText(file, "content"));
  }
  void TearDown() override {
    if (init_) init_->Release();
    if (menu_) menu_->Release();
    // An empty registry shows the object was destroyed with its last reference and removed itself.
    EXPECT_EQ(0u, state_.registry().size());
  }

  HRESULT InitializeWith(std::vector<std::wstring> files, bool offer_hdrop = true) {
    IDataObject* data = MakeHDropDataObject(std::move(files), offer_hdrop);
    const HRESULT hr = init_->Initialize(nullptr, data, nullptr);
    // Initialize has copied the names out, so the data object can be released right away.
    data->Release();
    return hr;
  }

  HRESULT Invoke(LPCSTR verb) {
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.lpVerb = verb;
    info.nShow = SW_SHOWNORMAL;
    return menu_->InvokeCommand(&info);
  }

  CShellExtState state_;
  IContextMenu3* menu_ = nullptr;
  IShellExtInit* init_ = nullptr;
  ScopedTempDir source_;
  ScopedTempDir root_;
  std::vector<std::wstring> files_;
};

TEST_F(ContextMenuTest, AnswersForTheContextMenuInterfaces) {
  const IID* served[] = {&IID_IUnknown, &IID_IContextMenu, &IID_IContextMenu2, &IID_IContextMenu3, &IID_IShellExtInit};
  for (const IID* iid : served) {
    IUnknown* unknown = nullptr;
    EXPECT_EQ(S_OK, menu_->QueryInterface(*iid, reinterpret_cast<void**>(&unknown)));
    ASSERT_NE(nullptr, unknown);
    unknown->Release();
  }
  IUnknown* none = nullptr;
  // IPersistFile stands for any interface outside the table. A refused query must also leave the
  // out pointer null.
  EXPECT_EQ(E_NOINTERFACE, menu_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&none)));
  EXPECT_EQ(nullptr, none);
}

TEST_F(ContextMenuTest, InitializeTakesEverySelectedFile) {
  ASSERT_EQ(S_OK, InitializeWith(files_));
  // Casts the IContextMenu3 pointer back to the class to read its selection.
  auto* object = static_cast<CLumoContexMenuShellExt*>(menu_);
  EXPECT_EQ(std::set<std::wstring>(files_.begin(), files_.end()), object->selection());

  // An empty list, a data object without HDROP and a null data object must all fail.
  EXPECT_EQ(E_INVALIDARG, InitializeWith({}));
  EXPECT_EQ(E_INVALIDARG, InitializeWith(files_, false));
  EXPECT_EQ(E_INVALIDARG, init_->Initialize(nullptr, nullptr, nullptr));
}

TEST_F(ContextMenuTest, AddsTheLumoItemWithItsSubmenu) {
  HMENU menu = CreatePopupMenu();
  ASSERT_NE(nullptr, menu);
  // CMF_DEFAULTONLY means zero ids are used and nothing is inserted.
  EXPECT_EQ(MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0), menu_->QueryContextMenu(menu, 0, 100, 200, CMF_DEFAULTONLY));
  EXPECT_EQ(0, GetMenuItemCount(menu));

  EXPECT_EQ(MAKE_HRESULT(SEVERITY_SUCCESS, 0, 3), menu_->QueryContextMenu(menu, 0, 100, 200, CMF_NORMAL));
  ASSERT_EQ(3, GetMenuItemCount(menu));
  EXPECT_EQ(UINT(MF_SEPARATOR), GetMenuState(menu, 0, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(UINT(MF_SEPARATOR), GetMenuState(menu, 2, MF_BYPOSITION) & MF_SEPARATOR);

  wchar_t text[32] = {};
  MENUITEMINFOW item = {};
  item.cbSize = sizeof item;
  item.fMask = MIIM_ID | MIIM_STRING | MIIM_SUBMENU | MIIM_BITMAP;
  item.dwTypeData = text;
  item.cch = 32;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &item));
  EXPECT_STREQ(L"Lumo", text);
  // The first id, 100, plus offset 2.
  EXPECT_EQ(102u, item.wID);
  EXPECT_NE(nullptr, item.hbmpItem);
  // The item shows the same bitmap the object loaded.
  EXPECT_EQ(static_cast<CLumoContexMenuShellExt*>(menu_)->bitmap(), item.hbmpItem);
  ASSERT_NE(nullptr, item.hSubMenu);
  ASSERT_EQ(1, GetMenuItemCount(item.hSubMenu));
  EXPECT_EQ(102u, GetMenuItemID(item.hSubMenu, 0));
  GetMenuStringW(item.hSubMenu, 0, text, 32, MF_BYPOSITION);
  EXPECT_STREQ(L"发送到", text);
  DestroyMenu(menu);
}

TEST_F(ContextMenuTest, CopiesEverySelectedFileIntoTheSyncRoot) {
  state_.set_root(root_.path());
  ASSERT_EQ(S_OK, InitializeWith(files_));
  // Neither a named verb nor offset 1 may copy anything.
  EXPECT_EQ(E_INVALIDARG, Invoke("copy"));  // a verb by name
  EXPECT_EQ(E_INVALIDARG, Invoke(MAKEINTRESOURCEA(1)));
  EXPECT_FALSE(ScopedTempDir::Exists(root_.Child(L"a.txt")));

  EXPECT_EQ(S_OK, Invoke(MAKEINTRESOURCEA(kCopyToSyncRootCommand)));
  EXPECT_EQ("content", ScopedTempDir::ReadText(root_.Child(L"a.txt")));
  EXPECT_EQ("content", ScopedTempDir::ReadText(root_.Child(L"b.txt")));
}

TEST_F(ContextMenuTest, RefusesToCopyWithoutASyncRoot) {
  ASSERT_EQ(S_OK, InitializeWith(files_));
  EXPECT_EQ(E_FAIL, Invoke(MAKEINTRESOURCEA(kCopyToSyncRootCommand)));
  // The refusal leaves the source in place and copies nothing.
  EXPECT_TRUE(ScopedTempDir::Exists(files_[0]));
}

TEST_F(ContextMenuTest, ReportsAFailedCopy) {
  state_.set_root(root_.path());
  // The selected name was never written, so the shell's copy itself fails and nothing lands in the
  // root.
  ASSERT_EQ(S_OK, InitializeWith({source_.Child(L"gone.txt")}));
  EXPECT_TRUE(FAILED(Invoke(MAKEINTRESOURCEA(kCopyToSyncRootCommand))));
  EXPECT_FALSE(ScopedTempDir::Exists(root_.Child(L"gone.txt")));
}

TEST_F(ContextMenuTest, NothingSelectedCopiesNothing) {
  state_.set_root(root_.path());
  // With no Initialize the selection is empty, so the command succeeds without copying.
  EXPECT_EQ(S_OK, Invoke(MAKEINTRESOURCEA(kCopyToSyncRootCommand)));
}

struct CommandStringCase {
  UINT_PTR command;
  UINT type;
  HRESULT expected;
};

TEST_F(ContextMenuTest, EachCommandStringRequestGetsItsOwnAnswer) {
  const CommandStringCase cases[] = {
      {kCopyToSyncRootCommand, GCS_HELPTEXTW, S_OK},     {kCopyToSyncRootCommand, GCS_HELPTEXTA, S_OK},
      {kCopyToSyncRootCommand, GCS_VERBW, E_NOTIMPL},    {kCopyToSyncRootCommand, GCS_VERBA, E_NOTIMPL},
      {kCopyToSyncRootCommand, GCS_VALIDATEA, S_OK},     {kCopyToSyncRootCommand, GCS_VALIDATEW, S_OK},
      {1, GCS_VALIDATEW, S_FALSE},                       {0, GCS_VALIDATEA, S_FALSE},
      {1, GCS_HELPTEXTW, E_INVALIDARG},                  {0, GCS_HELPTEXTA, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    wchar_t buffer[64] = L"untouched";
    // Sixty-four is a count of characters for the W types and of bytes for the A types; the buffer
    // holds either.
    EXPECT_EQ(c.expected, menu_->GetCommandString(c.command, c.type, nullptr, reinterpret_cast<CHAR*>(buffer), 64))
        << c.command << " " << c.type;
    // Only a help-text answer writes into the buffer.
    if (!(c.expected == S_OK && (c.type == GCS_HELPTEXTW || c.type == GCS_HELPTEXTA))) {
      EXPECT_STREQ(L"untouched", buffer) << c.command << " " << c.type;
    }
  }
  // Validation needs no buffer at all.
  EXPECT_EQ(S_OK, menu_->GetCommandString(kCopyToSyncRootCommand, GCS_VALIDATEW, nullptr, nullptr, 0));
}

TEST_F(ContextMenuTest, ItemsOnlyWithinTheIdsExplorerLent) {
  struct Case {
    UINT first, last;
    int items;
  } cases[] = {
      {100, 102, 3},                 // exactly three ids
      {100, 101, 0},                 // two: the third would be another handler's
      {100, 100, 0},
      {100, 99, 0},                  // an empty range
      {0xFFFFFFFE, 0xFFFFFFFF, 0},   // would wrap to 0
      {0xFFFE, 0x10001, 0},          // past what a menu holds
  };
  for (const Case& c : cases) {
    HMENU menu = CreatePopupMenu();
    ASSERT_NE(nullptr, menu);
    // Either three items (two separators and the entry) with three ids claimed, or no items and
    // zero ids.
    EXPECT_EQ(MAKE_HRESULT(SEVERITY_SUCCESS, 0, c.items ? 3 : 0), menu_->QueryContextMenu(menu, 0, c.first, c.last, CMF_NORMAL))
        << c.first << ".." << c.last;
    EXPECT_EQ(c.items, GetMenuItemCount(menu)) << c.first << ".." << c.last;
    DestroyMenu(menu);
  }
  // A null menu is refused, even with ample ids.
  EXPECT_EQ(E_INVALIDARG, menu_->QueryContextMenu(nullptr, 0, 100, 200, CMF_NORMAL));
}

TEST_F(ContextMenuTest, NamesTheShellCopyCannotTakeAreRefused) {
  // A selection with a name of 32,767 characters: no menu at all.
  EXPECT_EQ(E_INVALIDARG, InitializeWith({L"C:\\" + std::wstring(32760, L'x')}));
  EXPECT_EQ(E_INVALIDARG, InitializeWith({files_[0], L"C:\\" + std::wstring(MAX_PATH - 3, L'y')}));
  // A name that fits where it is but not under the root: refused before anything is copied.
  const std::wstring long_name = source_.Child(std::wstring(180, L'n') + L".txt");
  ASSERT_TRUE(ScopedTempDir::WriteText(long_name, "content"));
  // The long name is under MAX_PATH where it sits, so Initialize takes it.
  ASSERT_EQ(S_OK, InitializeWith({files_[0], long_name}));
  // The root's 90-character folder, its separator and the 184-character leaf add up to well past
  // MAX_PATH.
  const std::wstring deep_root = root_.Child(std::wstring(90, L'r'));
  ASSERT_TRUE(CreateDirectoryW(deep_root.c_str(), nullptr));
  state_.set_root(deep_root);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), Invoke(MAKEINTRESOURCEA(kCopyToSyncRootCommand)));
  // b.txt sorts before the long name yet was not copied, because every name is checked before any
  // copy starts.
  EXPECT_FALSE(ScopedTempDir::Exists(deep_root + L"\\b.txt"));
}

TEST_F(ContextMenuTest, HelpTextInUnicodeAndCutToTheBuffer) {
  wchar_t wide[64] = {};
  ASSERT_EQ(S_OK, menu_->GetCommandString(kCopyToSyncRootCommand, GCS_HELPTEXTW, nullptr,
                                          reinterpret_cast<CHAR*>(wide), 64));
  EXPECT_STREQ(kCopyCommandHelpText, wide);
  // Three wide characters of room: two characters and a terminator.
  ASSERT_EQ(S_OK, menu_->GetCommandString(kCopyToSyncRootCommand, GCS_HELPTEXTW, nullptr,
                                          reinterpret_cast<CHAR*>(wide), 3));
  EXPECT_EQ(std::wstring(kCopyCommandHelpText).substr(0, 2), wide);

  char expected[64] = {};
  // The expected text is built the same way the method builds it, in the machine's ANSI code page.
  WideCharToMultiByte(CP_ACP, 0, kCopyCommandHelpText, -1, expected, 64, nullptr, nullptr);
  char ansi[64] = {};
  ASSERT_EQ(S_OK, menu_->GetCommandString(kCopyToSyncRootCommand, GCS_HELPTEXTA, nullptr, ansi, 64));
  EXPECT_STREQ(expected, ansi);
  // Four bytes of room: three bytes and a terminator, cut by bytes rather than characters.
  ASSERT_EQ(S_OK, menu_->GetCommandString(kCopyToSyncRootCommand, GCS_HELPTEXTA, nullptr, ansi, 4));
  EXPECT_EQ(std::string(expected).substr(0, 3), ansi);
  // A null buffer is refused even when a capacity is given.
  EXPECT_EQ(E_INVALIDARG, menu_->GetCommandString(kCopyToSyncRootCommand, GCS_HELPTEXTA, nullptr, nullptr, 4));
}

}  // namespace
}  // namespace shellext
