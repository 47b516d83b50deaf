#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>

#include "Util/ComObject.h"
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinObject.h"

namespace KTConfigFile {
class CKTCommonConfig;
}
class ISkinSurface;

// Request flags of SetSkin's mode (never stored).
constexpr uint32_t kSkinTopicOnly = 4;    // change the topic only, keep the stored skin
constexpr uint32_t kSkinApplyStored = 8;  // apply the stored skin without saving it

// The registered message a program broadcasts after it changed the suite's skin.
extern const wchar_t kSkinChangedMessageName[];  // "HALVIXDSkinCreated"

// The skin manager: keeps the suite's skin choice ("VEvudInfo" of the shared configuration) for
// the program, applies it through the skin object, saves and broadcasts a change when the
// program is the skin's source, and applies the stored skin again whenever another program
// broadcasts "HALVIXDSkinCreated" to its hidden notification window.
//
// GUI thread only (the notification window's messages arrive through the GUI thread's loop).
// Reference counted; owns the skin object and, when it made it, its configuration object.
extern const IID IID_IDSkinMgr;  // {2C4A3489-F9CA-4780-AD2A-E409AB1FF008}
class IDSkinMgr : public IUnknown {
 public:
  // Makes the skin object, picks the configuration (the process's shared one unless
  // `own_config` asks for one of its own and there is none), lets the broadcast through the
  // privilege filter and makes the notification window titled `title`. E_FAIL without a window.
  virtual HRESULT STDMETHODCALLTYPE Init(uint32_t is_source, const wchar_t* title, uint32_t own_config,
                                         const wchar_t* text) = 0;
  // Undoes Init: the skin object released, the window gone, an owned configuration freed. 0.
  virtual HRESULT STDMETHODCALLTYPE Uninit() = 0;
  virtual void STDMETHODCALLTYPE AddElement(uint32_t kind, const wchar_t* name) = 0;
  // Decides, applies, saves and broadcasts (see SetSkinDecision): 1 applied or unchanged, 0
  // refused or failed.
  virtual int STDMETHODCALLTYPE SetSkin(uint32_t mode, uint32_t value, uint32_t topic) = 0;
  virtual BOOL STDMETHODCALLTYPE SaveSkinInfo(uint32_t mode, uint32_t value, uint32_t topic) = 0;
  // The stored record; FALSE when nothing is stored or there is no configuration.
  virtual BOOL STDMETHODCALLTYPE LoadSkinInfo(uint32_t* mode, uint32_t* value, uint32_t* topic) = 0;
  virtual int STDMETHODCALLTYPE SetTargetAndAdd(uint32_t kind, uint32_t id, const wchar_t* name) = 0;
};

// What SetSkin does with a request, given what is stored (null: nothing).
struct SkinDecision {
  enum Action {
    kUnchanged,  // the request equals the stored record: 1, nothing done
    kRefused,    // 0, nothing done
    kApply,      // apply `record` (and save it when `save`)
  };
  Action action = kRefused;
  VEvudInfo record;
  bool save = true;
};
SkinDecision DecideSkin(uint32_t mode, uint32_t value, uint32_t topic, const VEvudInfo* stored);

class CDSkinMgr : public utils::CComRootBase, public IDSkinMgr {
 public:
  // `surface`: where the skin object applies the skin (the toolkit when null).
  explicit CDSkinMgr(ISkinSurface* surface = nullptr);
  ~CDSkinMgr();
  static const utils::ComInterfaceEntry* InterfaceTable();
  void FinalRelease();

  HRESULT STDMETHODCALLTYPE Init(uint32_t is_source, const wchar_t* title, uint32_t own_config,
                                 const wchar_t* text) override;
  HRESULT STDMETHODCALLTYPE Uninit() override;
  void STDMETHODCALLTYPE AddElement(uint32_t kind, const wchar_t* name) override;
  int STDMETHODCALLTYPE SetSkin(uint32_t mode, uint32_t value, uint32_t topic) override;
  BOOL STDMETHODCALLTYPE SaveSkinInfo(uint32_t mode, uint32_t value, uint32_t topic) override;
  BOOL STDMETHODCALLTYPE LoadSkinInfo(uint32_t* mode, uint32_t* value, uint32_t* topic) override;
  int STDMETHODCALLTYPE SetTargetAndAdd(uint32_t kind, uint32_t id, const wchar_t* name) override;

  HWND notify_window() const { return window_; }
  IDSkin* skin() const { return skin_; }

 private:
  static LRESULT CALLBACK SkinNotifyWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  ISkinSurface* surface_;
  HWND window_ = nullptr;
  WNDPROC old_proc_ = nullptr;
  KTConfigFile::CKTCommonConfig* config_ = nullptr;
  bool owns_config_ = false;
  IDSkin* skin_ = nullptr;
  uint32_t is_source_ = 1;
};

// A new skin manager asked for `riid` (the toolkit's surface when `surface` is null).
HRESULT CreateSkinMgr(REFIID riid, void** out, ISkinSurface* surface = nullptr);
