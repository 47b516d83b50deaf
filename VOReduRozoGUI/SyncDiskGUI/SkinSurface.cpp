#include "VOReduRozoGUI/SyncDiskGUI/SkinSurface.h"

#include "VOReduRozoGUI/SyncDiskGUI/SkinColors.h"
#include "VOReduRozoGUI/xu/Bitmap.h"
#include "VOReduRozoGUI/xu/Style.h"
#include "VOReduRozoGUI/xu/Window.h"

namespace {

// The picture's sample that decides its colour.
const int kPictureSample = 40;

class ToolkitSurface : public ISkinSurface {
 public:
  void SetSkinKey(const std::wstring& name, const std::wstring& key, const std::wstring& value) override {
    xu::Styles::SetSkinKey(name, key, value);
  }
  void SetElementStyle(const std::wstring& name, const std::wstring& style) override {
    // Kept with the class: the program's own layouts carry none of the suite's update links.
    xu::Styles::SetKey(name, L"linkStyle", style);
  }
  bool PictureColor(const std::wstring& name, uint32_t* argb) override {
    tessel::Ref<xu::Bitmap> picture = xu::LoadImageResource(name);
    if (!picture) return false;
    *argb = SampleColor(picture->pixels(), picture->width(), picture->height(), kPictureSample);
    return true;
  }
  void Refresh() override { xu::RepaintAllWindows(); }
};

}  // namespace

ISkinSurface* ToolkitSkinSurface() {
  static ToolkitSurface surface;
  return &surface;
}
