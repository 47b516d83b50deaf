/*
 * Holds the skin object, which records element names with what the skin sets on each, then applies
 * a stored skin record to them through an ISkinSurface. ApplySkin turns the record into a
 * background texture and a base colour (from a plain colour or a sampled picture), derives one
 * text colour from that base, then walks the recorded elements in name order and sets keys by kind
 * before one Refresh. The id that SetTarget stores is later overwritten by ApplySkin for update
 * links, and AddElement kind 7 reads it. The record's 8-byte little-endian form is handled by the
 * encode and decode pair.
 */
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinObject.h"

#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinColors.h"
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinSurface.h"

extern const IID IID_IDSkin = {0x50A0CEA4, 0x34A6, 0x4F27, {0xA4, 0x06, 0x3D, 0xD2, 0x22, 0x92, 0x5E, 0xBA}};

const wchar_t kBackLinkStyle[] = L"BackLinkStatic";
const wchar_t kWhiteLinkStyle[] = L"WhiteLinkStatic";

namespace {

// Names the skin sets keys on are shorter than this.
const size_t kMaxNameLength = 50;

const wchar_t* const kUpdateLinks[] = {
    L"ID_STATIC_UPDATE_RESTART", L"ID_STATIC_UPDATE_REBOOT", L"ID_STATIC_UPDATE_FRESH",
    L"ID_STATIC_UPDATE_RETRY",   L"ID_STATIC_UPDATE_CANCEL", L"ID_STATIC_DOWNLOAD_MANAGER",
    L"ID_STATIC_DOWNLOADING_STATE",
};

const wchar_t* const kLinkColorKeys[] = {L"highlightColor", L"normalColor", L"pushedColor"};
const wchar_t* const kButtonTextColorKeys[] = {
    L"unpushedNormalTextColor", L"unpushedPushedTextColor", L"unpushedHighlightTextColor",
    L"pushedNormalTextColor",   L"pushedPushedTextColor",   L"pushedHighlightTextColor",
};

}  // namespace

// Little-endian: mode 1, topic 2, value 0x12345 gives bytes 01 00 02 00 45 23 01 00.
void EncodeVEvudInfo(const VEvudInfo& info, uint8_t out[kVEvudInfoSize]) {
  out[0] = static_cast<uint8_t>(info.mode);
  out[1] = static_cast<uint8_t>(info.mode >> 8);
  out[2] = static_cast<uint8_t>(info.topic);
  out[3] = static_cast<uint8_t>(info.topic >> 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(info.value >> (8 * i));
}

// The value is built by OR-ing shifted bytes, which relies on VEvudInfo's default initializer
// starting it at 0.
VEvudInfo DecodeVEvudInfo(const uint8_t bytes[kVEvudInfoSize]) {
  VEvudInfo info;
  info.mode = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  info.topic = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
  for (int i = 0; i < 4; ++i) info.value |= static_cast<uint32_t>(bytes[4 + i]) << (8 * i);
  return info;
}

// Only the low 16 bits choose the set, so 0x10005 gives the folder "4.5_5".
std::wstring SkinPictureName(uint32_t set) {
  return L"commonres:SKinMgr\\Skins\\4.5_" + std::to_wstring(set & 0xFFFF) + L"\\TopicMaps-1.png";
}

const utils::ComInterfaceEntry* CDSkin::InterfaceTable() {
  static const utils::ComInterfaceEntry table[] = {
      {&IID_IDSkin, &utils::ComCast<CDSkin, IDSkin>},
      {&IID_IUnknown, &utils::ComCast<CDSkin, IDSkin>},
      {nullptr, nullptr},
  };
  return table;
}

int CDSkin::SetTarget(uint32_t id, const wchar_t* text) {
  id_ = id;
  // A null text is stored as an empty string.
  text_ = text ? text : L"";
  return 1;
}

void CDSkin::AddElement(uint32_t kind, const wchar_t* name) {
  // Kind 7 is never recorded; it styles the links from id_, which stays 0xFFFFFFFF until SetTarget
  // or an applied kSkinUpdateLinks element changes it.
  if (kind == kSkinLinkStyleNow) {
    ApplyLinkStyle(id_);
    return;
  }
  // A repeated name keeps its last kind, and a null name is dropped.
  if (name) elements_[name] = kind;
}

void CDSkin::ApplyLinkStyle(uint32_t color) {
  if (!surface_) return;
  // Only the exact colour 0xFF000000 selects the back style; every other value, including
  // 0xFFFFFFFF, selects the white one.
  const wchar_t* style = color == 0xFF000000u ? kBackLinkStyle : kWhiteLinkStyle;
  for (const wchar_t* link : kUpdateLinks) surface_->SetElementStyle(link, style);
}

int CDSkin::ApplySkin(const VEvudInfo& record) {
  if (!surface_) return 0;
  uint32_t base = 0;
  std::wstring texture;
  // A failed picture read or an unknown mode returns 0 before any key is set, so applied_ keeps
  // its previous value.
  if (record.mode == 0) {
    base = record.value;
    texture = surface_->ColorTexture(base);
  } else if (record.mode == 1) {
    if (!surface_->PictureTexture(SkinPictureName(record.value), &texture, &base)) return 0;
  } else {
    return 0;
  }
  // Texts on the skin take the colour that reads on the skin's own colour.
  const uint32_t text_color = ContrastTextColor(&base);
  const std::wstring text = SkinColorText(text_color);

  for (const auto& element : elements_) {
    const std::wstring& name = element.first;
    // Names of 50 or more characters are skipped without being applied.
    if (name.size() >= kMaxNameLength) continue;
    switch (element.second) {
      case kSkinTextColor:
        surface_->SetSkinKey(name, L"color", text);
        break;
      case kSkinLinkColors:
        for (const wchar_t* key : kLinkColorKeys) surface_->SetSkinKey(name, key, text);
        break;
      case kSkinTabTextColors:
      case kSkinCheckTextColors:
        for (const wchar_t* key : kButtonTextColorKeys) surface_->SetSkinKey(name, key, text);
        break;
      case kSkinUpdateLinks:
        ApplyLinkStyle(text_color);
        // Remembering the text colour lets a later kind-7 AddElement reapply the same link style.
        id_ = text_color;
        break;
      case kSkinWindowClass:
        surface_->SetSkinKey(name, L"background", texture);
        surface_->SetSkinKey(name, L"titleTextActivateColor", text);
        surface_->SetSkinKey(name, L"titleTextInactivateColor", text);
        break;
      default:
        break;
    }
  }
  // One Refresh after all keys are set lets the open windows repaint with the complete look.
  surface_->Refresh();
  applied_ = true;
  return 1;
}

HRESULT CreateSkinObject(ISkinSurface* surface, REFIID riid, void** out) {
  return utils::TComObjectNoLock<CDSkin>::CreateInstance(riid, out, surface);
}
