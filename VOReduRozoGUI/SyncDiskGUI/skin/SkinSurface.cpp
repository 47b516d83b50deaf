#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinSurface.h"

#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinColors.h"
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinTexture.h"
#include "VOReduRozoGUI/tessel/CoreCenter.h"
#include "VOReduRozoGUI/xu/Bitmap.h"
#include "VOReduRozoGUI/xu/Style.h"
#include "VOReduRozoGUI/xu/Toolkit.h"
#include "VOReduRozoGUI/xu/Window.h"

const wchar_t kSkinTextureName[] = L"skinres:SkinTexture.png";

namespace {

// The picture's sample that decides its colour.
const int kPictureSample = 40;

std::wstring KeepTexture(xu::Ref<xu::Bitmap> texture) {
  FadeBottomRows(texture.get(), kSkinTextureHeight, kSkinTextureFadeRows);
  xu::RegisterImage(kSkinTextureName, texture);
  return kSkinTextureName;
}

class ToolkitSurface : public ISkinSurface {
 public:
  void SetSkinKey(const std::wstring& name, const std::wstring& key, const std::wstring& value) override {
    if (key == L"background") {
      xu::Styles::SetKey(name, key, value);
      xu::Styles::SetKey(name, L"caption-image", value);
    } else if (key == L"titleTextActivateColor" || key == L"titleTextInactivateColor") {
      xu::Styles::SetKey(name, key, value);
      xu::Styles::SetKey(name, key == L"titleTextActivateColor" ? L"caption-color" : L"caption-inactive-color", value);
    } else {
      xu::Styles::SetSkinKey(name, key, value);
    }
  }
  void SetElementStyle(const std::wstring& name, const std::wstring& style) override {
    // The links of that name in the open windows take the style class; it is also kept under the
    // name (the program's own layouts carry none of the suite's update links).
    xu::Styles::SetKey(name, L"linkStyle", style);
    xu::SetStyleOfNamedElements(name, style);
  }
  std::wstring ColorTexture(uint32_t argb) override {
    return KeepTexture(CompositeOnColor(nullptr, argb, kSkinTextureWidth, kSkinTextureHeight));
  }
  bool PictureTexture(const std::wstring& name, std::wstring* texture, uint32_t* argb) override {
    tessel::Ref<xu::Bitmap> picture = xu::LoadImageResource(name);
    if (!picture) return false;
    *argb = SampleColor(picture->pixels(), picture->width(), picture->height(), kPictureSample);
    // A copy: the loaded picture stays as the package has it.
    *texture = KeepTexture(CompositeOnColor(CloneTexture(picture.get()), *argb, kSkinTextureWidth, kSkinTextureHeight));
    return true;
  }
  void Refresh() override {
    // The look goes to the toolkit's look service (its eleventh slot), for this program's name.
    tessel::Ref<tessel::CPlatformCore> core = tessel::CoreCenter::GetPlatformCore();
    IUnknown* service = nullptr;
    if (FAILED(xu::GetService(xu::SID_XULookService, core ? core->GetDefaultLayoutContext() : std::wstring(), &service)) ||
        !service) {
      return;
    }
    static_cast<xu::IXULookService*>(service)->ApplyLook();
    service->Release();
  }
};

}  // namespace

ISkinSurface* ToolkitSkinSurface() {
  static ToolkitSurface surface;
  return &surface;
}
