#pragma once

#include <cstdint>

#include "VOReduRozoGUI/xu/Bitmap.h"

// The skin's textures: premultiplied BGRA pictures of the toolkit (xu::Bitmap). GUI thread only.

// A width x height texture filled with the colour (premultiplied by its alpha), with `texture`
// (may be null) drawn over it at the origin, unscaled. The texture is let go. Null for a size
// the toolkit refuses.
xu::Ref<xu::Bitmap> CompositeOnColor(xu::Ref<xu::Bitmap> texture, uint32_t argb, int width, int height);

// Fades the last `band` of the first `rows` rows (both clamped to the texture's height) towards
// transparency: the i-th row of the band keeps (f + 1) / 256 of every byte, f = (band - i) / band
// x 255, so the band's first row stays whole and its last nearly vanishes.
void FadeBottomRows(xu::Bitmap* texture, int rows, int band);

// A texture of the same size, row for row the same; null for none.
xu::Ref<xu::Bitmap> CloneTexture(const xu::Bitmap* texture);
