/*
 * Builds and edits skin textures made of 32-bit premultiplied pixels, addressed row by row with
 * the bitmap's width as the stride. Compositing and fading both work on each of the pixel's four
 * bytes in turn, with the alpha byte in the top eight bits.
 */
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinTexture.h"

#include <algorithm>
#include <cstring>

#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinColors.h"

// Fills the whole canvas first. The texture then covers only the overlap of both sizes, so any
// canvas area outside it keeps the plain colour.
xu::Ref<xu::Bitmap> CompositeOnColor(xu::Ref<xu::Bitmap> texture, uint32_t argb, int width, int height) {
  xu::Ref<xu::Bitmap> canvas = xu::Bitmap::Create(width, height);
  if (!canvas) return nullptr;
  const uint32_t fill = PremultiplyColor(argb);
  uint32_t* pixels = canvas->pixels();
  std::fill(pixels, pixels + static_cast<size_t>(width) * height, fill);
  if (texture) {
    // Premultiplied "over": the texture's pixel plus what its alpha leaves of the colour.
    const int columns = std::min(width, texture->width());
    const int rows = std::min(height, texture->height());
    for (int y = 0; y < rows; ++y) {
      const uint32_t* source = texture->pixels() + static_cast<size_t>(y) * texture->width();
      uint32_t* target = pixels + static_cast<size_t>(y) * width;
      for (int x = 0; x < columns; ++x) {
        const uint32_t top = source[x];
        // For example, a top alpha of 0x80 gives keep 127, so a canvas channel of 200 adds
        // 200*127/255 = 99 to the texture's channel.
        const uint32_t keep = 255 - (top >> 24);
        uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          const uint32_t channel = ((top >> shift) & 0xFF) + ((target[x] >> shift) & 0xFF) * keep / 255;
          // Capped at 255 so a sum never carries into the next byte.
          result |= std::min<uint32_t>(channel, 255) << shift;
        }
        target[x] = result;
      }
    }
  }
  return canvas;
}

void FadeBottomRows(xu::Bitmap* texture, int rows, int band) {
  if (!texture || band <= 0) return;
  const int height = std::min(rows, texture->height());
  band = std::min(band, height);
  for (int i = 0; i < band; ++i) {
    // For example, with band 4, row i=0 gets f=255 and keeps 256/256, and i=3 gets f=63 and keeps
    // 64/256.
    const uint32_t f = static_cast<uint32_t>((band - i) * 255 / band);
    // The band ends at row `height`, so rows from there on stay untouched.
    uint32_t* row = texture->pixels() + static_cast<size_t>(height - band + i) * texture->width();
    for (int x = 0; x < texture->width(); ++x) {
      uint32_t faded = 0;
      for (int shift = 0; shift < 32; shift += 8) faded |= (((row[x] >> shift) & 0xFF) * (f + 1) / 256) << shift;
      row[x] = faded;
    }
  }
}

xu::Ref<xu::Bitmap> CloneTexture(const xu::Bitmap* texture) {
  if (!texture) return nullptr;
  xu::Ref<xu::Bitmap> copy = xu::Bitmap::Create(texture->width(), texture->height());
  if (!copy) return nullptr;
  for (int y = 0; y < texture->height(); ++y) {
    // Both bitmaps share the source's width as stride, at 4 bytes a pixel.
    std::memcpy(copy->pixels() + static_cast<size_t>(y) * texture->width(),
                texture->pixels() + static_cast<size_t>(y) * texture->width(), static_cast<size_t>(texture->width()) * 4);
  }
  return copy;
}
