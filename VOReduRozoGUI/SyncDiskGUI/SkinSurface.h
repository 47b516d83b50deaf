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
  // The colour that the picture `name` ("commonres:...") shows as a background; false when the
  // picture cannot be read.
  virtual bool PictureColor(const std::wstring& name, uint32_t* argb) = 0;
  // Hands the new look to the toolkit: the open windows repaint.
  virtual void Refresh() = 0;
};

// The program's toolkit: a name is the style class of that name, so every element and window
// of that class takes the look. "background" becomes the class's background colour or picture,
// the text-colour keys its text colour; every key is also kept under its own name. A picture's
// colour is the average of its top-left 40 x 40 pixels.
ISkinSurface* ToolkitSkinSurface();
