#pragma once

#include <cstdint>
#include <string>

// Colour arithmetic of the skin. Colours are ARGB words (alpha in the top byte). Pure functions.

// The text colour that reads on a background of `background` (null: no colour known): white
// below a brightness of 169, else dark grey. Brightness = (red + 2 x green + blue) / 4.
constexpr uint32_t kSkinLightText = 0xFFFFFFFF;
constexpr uint32_t kSkinDarkText = 0xFF383838;
uint32_t ContrastTextColor(const uint32_t* background);

// Each colour channel c becomes c x (alpha + 1) / 256; the alpha stays.
uint32_t PremultiplyColor(uint32_t argb);

// "#AARRGGBB", as the toolkit's looks take colours.
std::wstring SkinColorText(uint32_t argb);

// The average colour of the top-left `sample` x `sample` pixels (fewer when the picture is
// smaller) of a premultiplied BGRA picture, over white; opaque. White for an empty picture.
uint32_t SampleColor(const uint32_t* pixels, int width, int height, int sample);
