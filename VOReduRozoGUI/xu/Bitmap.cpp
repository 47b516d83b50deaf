/*
 * Makes 32-bit top-down DIB-section pictures, fills them by decoding image bytes through a lazily
 * created WIC factory, and draws them with AlphaBlend. A process-wide Imaging state holds that
 * factory, whether COM was initialised here, and a cache of decoded pictures keyed by folded
 * qualified names. LoadImageResource reads disk paths afresh on every call. It serves qualified
 * names from the cache and adds each successful decode to it. RegisterImage adds or removes cache
 * entries directly. ReleaseImaging clears the cache, releases the factory and undoes only the COM
 * initialisation done here.
 */
#include "VOReduRozoGUI/xu/Bitmap.h"

#include <wincodec.h>

#include <climits>
#include <map>
#include <vector>

#include "Util/StringUtil.h"
#include "VOReduRozoGUI/tessel/FileSystems.h"
#include "VOReduRozoGUI/tessel/Package.h"

namespace xu {

namespace {

// Bigger pictures than this are not ours (the slides are the largest, a few hundred pixels).
const int kMaxSide = 8192;
// Face pictures on disk are small; anything larger is refused before decoding.
const DWORD kMaxPictureFileBytes = 16u * 1024 * 1024;

struct Imaging {
  IWICImagingFactory* factory = nullptr;
  bool com_initialized = false;  // by us, undone in ReleaseImaging
  std::map<std::wstring, Ref<Bitmap>> cache;
};

Imaging& State() {
  static auto* state = new Imaging();
  return *state;
}

IWICImagingFactory* Factory() {
  Imaging& state = State();
  if (state.factory) return state.factory;
  // The program initialises COM at start; tests and tools may not have.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE also needs a matching CoUninitialize. A failure such as a different apartment mode is
  // not counted, so it is never undone.
  if (init == S_OK || init == S_FALSE) state.com_initialized = true;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&state.factory)))) {
    state.factory = nullptr;
  }
  return state.factory;
}

template <class T>
void SafeRelease(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

bool ReadDiskPicture(const std::wstring& path, std::vector<uint8_t>* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  LARGE_INTEGER size;
  // Refuses empty files and files over the limit. The limit also keeps the DWORD casts below
  // lossless.
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxPictureFileBytes) {
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // A short read counts as failure.
    ok = ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr) && read == bytes->size();
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

Bitmap::~Bitmap() {
  if (bitmap_) DeleteObject(bitmap_);
}

Ref<Bitmap> Bitmap::Create(int width, int height) {
  // The side cap keeps width * height * 4 at most 2^28, so the byte counts here and in Decode
  // cannot overflow.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!handle || !bits) return nullptr;
  Ref<Bitmap> bitmap(new Bitmap());
  bitmap->width_ = width;
  bitmap->height_ = height;
  bitmap->bitmap_ = handle;
  bitmap->pixels_ = static_cast<uint32_t*>(bits);
  // All zero bytes are fully transparent in premultiplied BGRA.
  memset(bits, 0, static_cast<size_t>(width) * height * 4);
  return bitmap;
}

Ref<Bitmap> Bitmap::Decode(const uint8_t* bytes, size_t length) {
  IWICImagingFactory* factory = Factory();
  // InitializeFromMemory takes a DWORD length, so longer buffers are refused.
  if (!factory || !bytes || length == 0 || length > UINT_MAX) return nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  Ref<Bitmap> result;
  UINT width = 0, height = 0;
  // The chain stops at the first failed step. The releases below cope with any of the objects
  // still being null.
  if (SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes), static_cast<DWORD>(length))) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) &&
      SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                      WICBitmapPaletteTypeCustom))) {
    // Images larger than kMaxSide make Create return null, so Decode returns null for them.
    Ref<Bitmap> bitmap = Create(static_cast<int>(width), static_cast<int>(height));
    // A 10x5 image copies with a stride of 40 bytes into a 200-byte buffer.
    if (bitmap && SUCCEEDED(converter->CopyPixels(nullptr, width * 4, width * height * 4,
                                                  reinterpret_cast<BYTE*>(bitmap->pixels())))) {
      result = bitmap;
    }
  }
  SafeRelease(converter);
  SafeRelease(frame);
  SafeRelease(decoder);
  SafeRelease(stream);
  return result;
}

void Bitmap::Draw(HDC dc, const RECT& destination) const {
  if (!bitmap_) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, bitmap_);
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // AlphaBlend stretches with the destination DC's stretch mode.
  SetStretchBltMode(dc, HALFTONE);
  AlphaBlend(dc, destination.left, destination.top, destination.right - destination.left,
             destination.bottom - destination.top, source, 0, 0, width_, height_, blend);
  // Deselects the bitmap before the memory DC is deleted.
  SelectObject(source, old);
  DeleteDC(source);
}

Ref<Bitmap> LoadImageResource(const std::wstring& name_or_path) {
  if (name_or_path.empty()) return nullptr;
  std::vector<uint8_t> bytes;
  // Unqualified names are disk paths. They are not cached, so a changed file is seen on the next
  // load.
  if (!tessel::FS::IsQualifiedName(name_or_path)) {
    return ReadDiskPicture(name_or_path, &bytes) ? Bitmap::Decode(bytes.data(), bytes.size()) : nullptr;
  }
  const std::wstring key = tessel::ResourcePackage::FoldName(name_or_path);
  auto& cache = State().cache;
  const auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (!tessel::FS::ReadFile(name_or_path, &bytes)) return nullptr;
  Ref<Bitmap> bitmap = Bitmap::Decode(bytes.data(), bytes.size());
  // Failed loads are not cached, so they are tried again next time.
  if (bitmap) cache[key] = bitmap;
  return bitmap;
}

void RegisterImage(const std::wstring& qualified_name, Ref<Bitmap> picture) {
  const std::wstring key = tessel::ResourcePackage::FoldName(qualified_name);
  if (picture) {
    State().cache[key] = picture;
  } else {
    State().cache.erase(key);
  }
}

void ClearImageCache() { State().cache.clear(); }

void ReleaseImaging() {
  Imaging& state = State();
  state.cache.clear();
  SafeRelease(state.factory);
  // Balances only the CoInitializeEx that Factory counted.
  if (state.com_initialized) CoUninitialize();
  state.com_initialized = false;
}

}  // namespace xu
