#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <map>
#include <string>

#include "Util/ComObject.h"

class ISkinSurface;

// The suite's skin choice, stored in the shared configuration as "VEvudInfo" (8 bytes,
// little-endian).
struct VEvudInfo {
  uint16_t mode = 0;   // 0 colour skin, 1 picture skin
  uint16_t topic = 0;  // topic index, 1 to 3 when set
  uint32_t value = 0;  // mode 0: the colour (ARGB); mode 1: the picture-set number (low 16 bits)
};
constexpr DWORD kVEvudInfoSize = 8;
void EncodeVEvudInfo(const VEvudInfo& info, uint8_t out[kVEvudInfoSize]);
VEvudInfo DecodeVEvudInfo(const uint8_t bytes[kVEvudInfoSize]);

// What the skin sets on an element or window class of each kind (AddElement).
enum SkinElementKind : uint32_t {
  kSkinTextColor = 1,      // "color"
  kSkinLinkColors = 2,     // "highlightColor", "normalColor", "pushedColor"
  kSkinTabTextColors = 3,  // the six "...TextColor" keys
  kSkinUpdateLinks = 4,    // the suite's update links: their link style
  kSkinWindowClass = 5,    // "background" (the skin) and the two title text colours
  kSkinCheckTextColors = 6,  // the six "...TextColor" keys
  kSkinLinkStyleNow = 7,   // the update links' style at once, by the remembered id
};

// The link styles of the update links: the dark one only for the exact colour 0xFF000000.
extern const wchar_t kBackLinkStyle[];   // "BackLinkStatic"
extern const wchar_t kWhiteLinkStyle[];  // "WhiteLinkStatic"

// The skin object: the elements and window classes the skin applies to, and the application
// of a skin record to them through the toolkit (ISkinSurface). GUI thread only.
extern const IID IID_IDSkin;  // {50A0CEA4-34A6-4F27-A406-3DD222925EBA}
class IDSkin : public IUnknown {
 public:
  // Stores the target's id and text; 1.
  virtual int STDMETHODCALLTYPE SetTarget(uint32_t id, const wchar_t* text) = 0;
  // Kind 7 applies the link style at once; every other kind records name -> kind.
  virtual void STDMETHODCALLTYPE AddElement(uint32_t kind, const wchar_t* name) = 0;
  // Applies a skin record to every recorded element, in name order: 1 when applied, 0 when the
  // record makes no background (no target, a picture that cannot be read, an unknown mode).
  virtual int STDMETHODCALLTYPE ApplySkin(const VEvudInfo& record) = 0;
};

class CDSkin : public utils::CComRootBase, public IDSkin {
 public:
  explicit CDSkin(ISkinSurface* surface) : surface_(surface) {}
  static const utils::ComInterfaceEntry* InterfaceTable();

  int STDMETHODCALLTYPE SetTarget(uint32_t id, const wchar_t* text) override;
  void STDMETHODCALLTYPE AddElement(uint32_t kind, const wchar_t* name) override;
  int STDMETHODCALLTYPE ApplySkin(const VEvudInfo& record) override;

  // Inspection (tests).
  uint32_t id() const { return id_; }
  bool applied() const { return applied_; }
  const std::map<std::wstring, uint32_t>& elements() const { return elements_; }

 private:
  void ApplyLinkStyle(uint32_t color);

  ISkinSurface* surface_;  // not owned; null: no target
  uint32_t id_ = 0xFFFFFFFF;
  std::wstring text_;
  std::map<std::wstring, uint32_t> elements_;
  bool applied_ = false;
};

// A new skin object over `surface`, asked for `riid`.
HRESULT CreateSkinObject(ISkinSurface* surface, REFIID riid, void** out);

// The picture of picture-set `set` ("commonres:SKinMgr\Skins\4.5_<set>\TopicMaps-1.png").
std::wstring SkinPictureName(uint32_t set);
