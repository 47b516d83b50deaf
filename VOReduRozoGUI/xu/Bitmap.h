#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "VOReduRozoGUI/tessel/RefObject.h"

namespace xu {

using tessel::Ref;

// A 32-bit picture with premultiplied alpha (BGRA, top row first) in a DIB section, drawn with
// AlphaBlend. Pictures are decoded with the Windows Imaging Component (PNG and whatever else it
// reads). GUI thread only.
class Bitmap : public tessel::RefObject {
 public:
  // A transparent picture of that size; null for a size below 1 or too large.
  static Ref<Bitmap> Create(int width, int height);
  // Decodes a picture file's bytes; null when they are not a picture WIC can read.
  static Ref<Bitmap> Decode(const uint8_t* bytes, size_t length);

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t* pixels() { return pixels_; }
  const uint32_t* pixels() const { return pixels_; }
  HBITMAP handle() const { return bitmap_; }

  // Draws the whole picture stretched over `destination`, blending by its alpha.
  void Draw(HDC dc, const RECT& destination) const;

 private:
  Bitmap() = default;
  ~Bitmap() override;

  int width_ = 0;
  int height_ = 0;
  uint32_t* pixels_ = nullptr;  // owned by bitmap_
  HBITMAP bitmap_ = nullptr;
};

// The picture named by a qualified resource name ("platformres:Main\1.png", kept after the first
// load) or a file path on disk (read again each time: face pictures change). Null when it cannot
// be read or decoded.
Ref<Bitmap> LoadImageResource(const std::wstring& name_or_path);
// Makes a picture drawn by the program loadable under a qualified name ("skinres:..."), as if it
// came from the resource package, until the cache is cleared; null forgets the name.
void RegisterImage(const std::wstring& qualified_name, Ref<Bitmap> picture);
// Forgets the loaded resource pictures (the platform's shut-down, or a new package).
void ClearImageCache();

// Releases the imaging factory (the toolkit's shut-down).
void ReleaseImaging();

}  // namespace xu
