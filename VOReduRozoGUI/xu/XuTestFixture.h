#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VOReduRozoGUI/xu/Animation.h"
#include "VOReduRozoGUI/xu/Layout.h"
#include "VOReduRozoGUI/xu/Toolkit.h"
#include "VOReduRozoGUI/xu/Window.h"
#include "VOReduRozoGUI/xu/testing/XuTesting.h"

// The toolkit's tests run over a small package: the gallery layout (one element of every kind),
// its Chinese texts and a face picture drawn here.
namespace xu {
namespace test {

// Wide text for test messages (ASCII only; other characters become '?').
inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

inline std::string DrawFacePng() {
  Ref<Bitmap> face = Bitmap::Create(48, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const int dx = x - 24, dy = y - 24;
      if (dx * dx + dy * dy < 22 * 22) face->pixels()[y * 48 + x] = 0xFF4A90D9;  // opaque blue disc
    }
  }
  std::string png;
  EncodePng(face->handle(), true, &png);
  return png;
}

inline std::vector<std::pair<std::string, std::string>> GalleryEntries() {
  const std::wstring data = LUMO_XU_TESTDATA;
  return {{"platform.xml", ReadTestFile(data + L"\\GalleryPlatform.xml")},
          {"Gallery.xml", ReadTestFile(data + L"\\Gallery.xml")},
          {"GalleryStrings.xml", ReadTestFile(data + L"\\GalleryStrings.xml")},
          {"face.png", DrawFacePng()}};
}

// A platform over the gallery package for each test; modal actions left over are dropped.
class XuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_unique<ScopedTestPlatform>(GalleryEntries());
    ASSERT_TRUE(platform_->ok()) << Narrow(platform_->error());
    Animation::SetDefaultDuration(0);
  }
  void TearDown() override {
    ClearModalActions();
    platform_.reset();
  }

  // The gallery window (hidden until shown or run).
  Ref<Window> CreateGallery() {
    Ref<Element> root;
    EXPECT_EQ(S_OK, RawCreateXUElementByXtml(L"gallery:Gallery.xml|Gallery", &root, nullptr, L""))
        << Narrow(LastLayoutError());
    return Ref<Window>(root ? root->As<Window>() : nullptr);
  }

  template <class T>
  static T* Get(Element* root, const wchar_t* name) {
    Element* element = root ? root->Find(name) : nullptr;
    EXPECT_TRUE(element) << "no element " << std::string(name, name + wcslen(name));
    return element ? element->As<T>() : nullptr;
  }

  std::unique_ptr<ScopedTestPlatform> platform_;
};

// Records the events an element raises.
struct EventLog {
  std::vector<uint32_t> ids;
  uint32_t Listen(Element* element, uint32_t id) {
    return element->Subscribe(id, [this](Event& event) { ids.push_back(event.id); });
  }
  size_t Count(uint32_t id) const {
    size_t count = 0;
    for (uint32_t seen : ids) count += seen == id;
    return count;
  }
};

}  // namespace test
}  // namespace xu
