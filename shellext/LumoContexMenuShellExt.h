#pragma once

#include <windows.h>
#include <shlobj.h>

#include <set>
#include <string>

#include "Util/ComObject.h"
#include "shellext/ShellObjectRegistry.h"

// The context-menu entry "Lumo" > "发送到" for files selected in Explorer: it copies every
// selected file into the sync root the program announced. Without a linked program (no root)
// the command is refused before anything is copied.
//
// Threads: Explorer's thread that made the object (its apartment) calls every method.
// Made only through utils::TComObject (the class factory); registered for its whole life.
namespace shellext {

class CShellExtState;

// The bitmap beside the menu item (a resource of the module).
inline constexpr int kMenuBitmapResource = 101;
// The command's offset from the first id Explorer hands out; three ids are taken.
inline constexpr UINT kCopyToSyncRootCommand = 2;
inline constexpr UINT kMenuCommandCount = 3;

class CLumoContexMenuShellExt : public utils::CComRootBase,
                                public IContextMenu3,
                                public IShellExtInit,
                                public CRegisteredShellObject {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable();

  // IShellExtInit: the selection from the data object's CF_HDROP list; E_INVALIDARG when there
  // is none, a name cannot be read, or a name has MAX_PATH characters or more (the shell's file
  // copy cannot take it).
  STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY key) override;

  // IContextMenu: a separator, "Lumo" with its bitmap and submenu, a separator; answers 3. No
  // items (answer 0) for CMF_DEFAULTONLY or when the ids first_id..last_id cannot hold three;
  // E_INVALIDARG for a null menu. InvokeCommand runs the copy for command offset 2, refusing
  // (ERROR_FILENAME_EXCED_RANGE) when a copy would land on a path of MAX_PATH or more.
  // GetCommandString: validation answers S_OK for offset 2 and S_FALSE else; help text for
  // offset 2; no verb (E_NOTIMPL).
  STDMETHODIMP QueryContextMenu(HMENU menu, UINT index, UINT first_id, UINT last_id, UINT flags) override;
  STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override;
  STDMETHODIMP GetCommandString(UINT_PTR command, UINT type, UINT* reserved, CHAR* name, UINT capacity) override;
  // IContextMenu2 and 3: nothing to draw by hand.
  STDMETHODIMP HandleMenuMsg(UINT message, WPARAM wparam, LPARAM lparam) override;
  STDMETHODIMP HandleMenuMsg2(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

  const std::set<std::wstring>& selection() const { return selection_; }
  HBITMAP bitmap() const { return bitmap_; }

  void DestroyNow() override;

 protected:
  explicit CLumoContexMenuShellExt(CShellExtState& state);
  ~CLumoContexMenuShellExt() override;

 private:
  CShellExtState& state_;
  std::set<std::wstring> selection_;
  HBITMAP bitmap_ = nullptr;
};

// The help text of the command.
extern const wchar_t kCopyCommandHelpText[];

}  // namespace shellext
