#pragma once

#include <cstdint>
#include <string>

// Where the skin lands: the user-interface toolkit as the skin object sees it. Names are those
// the skin was given (window classes such as "Lumo_Window", or element names). GUI thread only.
class ISkinSurface {
 public:
  virtual ~ISkinSurface() = default;
  // Sets one key of the skin ("background", "color", "titleTextActivateColor", ...) on the
  // element or window class `name`.
  virtual void SetSkinKey(const std::wstring& name, const std::wstring& key, const std::wstring& value) = 0;
  // Gives the element `name` the style class `style` (the link styles).
  virtual void SetElementStyle(const std::wstring& name, const std::wstring& style) = 0;
  // The skin's texture for a colour skin, made and kept by the surface; its name, which the key
  // "background" takes.
  virtual std::wstring ColorTexture(uint32_t argb) = 0;
  // The skin's texture for the picture `name` ("commonres:...") and the colour that picture
  // shows; false when the picture cannot be read.
  virtual bool PictureTexture(const std::wstring& name, std::wstring* texture, uint32_t* argb) = 0;
  // Hands the new look to the toolkit: the open windows repaint.
  virtual void Refresh() = 0;
};

// The program's toolkit: a name is the style class of that name, so every element and window
// of that class takes the look. "background" (a skin texture) becomes the title bar's picture of
// the windows of that class, "titleTextActivateColor" and "titleTextInactivateColor" their title
// text colours, the other text-colour keys the class's text colour; every key is also kept under
// its own name. A texture is kSkinTextureWidth x kSkinTextureHeight: the colour, or the picture
// on the colour of its top-left 40 x 40 pixels, its last kSkinTextureFadeRows rows fading out.
constexpr int kSkinTextureWidth = 680;
constexpr int kSkinTextureHeight = 32;
constexpr int kSkinTextureFadeRows = 8;
extern const wchar_t kSkinTextureName[];  // "skinres:SkinTexture.png"
ISkinSurface* ToolkitSkinSurface();
