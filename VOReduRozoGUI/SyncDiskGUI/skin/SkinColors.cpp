/*
 * Colour arithmetic on 0xAARRGGBB words, each channel read by shifting and masking one byte. It
 * picks the text colour that reads on a background, premultiplies by alpha, gives the "#AARRGGBB"
 * text form, and averages a premultiplied picture's top-left corner as seen over white.
 */
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinColors.h"

#include <algorithm>
#include <cwchar>

namespace {

uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

}  // namespace

uint32_t ContrastTextColor(const uint32_t* background) {
  if (!background) return kSkinLightText;
  const uint32_t b0 = Channel(*background, 0);
  const uint32_t b1 = Channel(*background, 8);
  const uint32_t b2 = Channel(*background, 16);
  // Green weighs double. For 0xFFA9A9A9 this gives (169 + 338 + 169) / 4 = 169, exactly the
  // cut-off, so the text is dark.
  const uint32_t brightness = (b2 + 2 * b1 + b0) / 4;
  return brightness < 169 ? kSkinLightText : kSkinDarkText;
}

uint32_t PremultiplyColor(uint32_t argb) {
  const uint32_t alpha = Channel(argb, 24);
  uint32_t result = argb & 0xFF000000u;
  // With alpha 0xFF the factor is 256 / 256 and the channels stay. For 0x80FF0000, red becomes 255
  // x 129 / 256 = 128.
  for (int shift : {0, 8, 16}) result |= (Channel(argb, shift) * (alpha + 1) / 256) << shift;
  return result;
}

std::wstring SkinColorText(uint32_t argb) {
  wchar_t text[16] = {};
  swprintf(text, 16, L"#%08X", argb);
  return text;
}

uint32_t SampleColor(const uint32_t* pixels, int width, int height, int sample) {
  const int columns = std::min(width, sample);
  const int rows = std::min(height, sample);
  if (!pixels || columns <= 0 || rows <= 0) return 0xFFFFFFFFu;
  uint64_t sums[3] = {0, 0, 0};
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      // The full width is the row stride even when fewer columns are sampled.
      const uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      const uint32_t alpha = Channel(pixel, 24);
      // Premultiplied: the pixel over white adds white where it is transparent.
      for (int c = 0; c < 3; ++c) sums[c] += Channel(pixel, c * 8) + (255 - alpha);
    }
  }
  const uint64_t count = static_cast<uint64_t>(columns) * rows;
  uint32_t result = 0xFF000000u;
  for (int c = 0; c < 3; ++c) result |= static_cast<uint32_t>(std::min<uint64_t>(sums[c] / count, 255)) << (c * 8);
  return result;
}
