// The skin manager and the skin object: the SetSkin decisions, the colour a text takes on the
// skin, the keys each kind of element gets, the stored record, and the re-application when
// another program broadcasts a new skin.
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinMgr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/ScopedTestSettings.h"
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinColors.h"
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinSurface.h"
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinTexture.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/SettingWindowTest.h"
#include "VOReduRozoGUI/xu/Style.h"
#include "VOReduRozoGUI/xu/testing/XuTesting.h"
#include "framework/testing/PumpMessages.h"
#include "services/config/KTCommonConfig.h"
#include "services/config/KTConfigFile.h"

namespace {

// The toolkit as the skin object sees it: every key and style is recorded; pictures answer
// from `pictures`.
class RecordingSurface : public ISkinSurface {
 public:
  struct Key {
    std::wstring name, key, value;
    bool operator==(const Key& other) const {
      return name == other.name && key == other.key && value == other.value;
    }
  };
  // Each call is appended, so `keys` keeps the order in which the skin object emitted them, which
  // the name-order check relies on.
  void SetSkinKey(const std::wstring& name, const std::wstring& key, const std::wstring& value) override {
    keys.push_back({name, key, value});
  }
  // Styles reuse Key with the fixed key "style" and the style id as value.
  void SetElementStyle(const std::wstring& name, const std::wstring& style) override {
    styles.push_back({name, L"style", style});
  }
  // A texture's name tells what it was made of.
  std::wstring ColorTexture(uint32_t argb) override { return L"texture of " + SkinColorText(argb); }
  // Every requested name is logged even when it is missing, so a test can see which picture a skin
  // looked for. A miss returns false and leaves both outputs alone.
  bool PictureTexture(const std::wstring& name, std::wstring* texture, uint32_t* argb) override {
    asked.push_back(name);
    const auto it = pictures.find(name);
    if (it == pictures.end()) return false;
    *argb = it->second;
    *texture = L"texture of " + name;
    return true;
  }
  void Refresh() override { ++refreshes; }

  // Flattens one element's keys to "key=value" strings, in emission order.
  std::vector<std::wstring> KeysOf(const std::wstring& name) const {
    std::vector<std::wstring> out;
    for (const Key& key : keys) {
      if (key.name == name) out.push_back(key.key + L"=" + key.value);
    }
    return out;
  }

  std::vector<Key> keys;
  std::vector<Key> styles;
  std::map<std::wstring, uint32_t> pictures;
  std::vector<std::wstring> asked;
  int refreshes = 0;
};

TEST(SkinColorTest, TextIsWhiteBelowBrightness169AndDarkFromIt) {
  const struct {
    uint32_t background;
    uint32_t text;
  } cases[] = {
      {0xFFA8A8A8, kSkinLightText},  // brightness 168
      {0xFFA9A9A9, kSkinDarkText},   // 169
      {0xFF000000, kSkinLightText},
      {0xFFFFFFFF, kSkinDarkText},
      {0x00FFFFFF, kSkinDarkText},   // the alpha does not count
      {0xFF00FF00, kSkinLightText},  // (0 + 2 x 255 + 0) / 4 = 127
      {0xFFFF54FF, kSkinDarkText},   // (255 + 168 + 255) / 4 = 169 (169.5 cut)
      {0xFFFF52FF, kSkinLightText},  // (255 + 164 + 255) / 4 = 168 (168.5 cut)
      {0xFFFF0000, kSkinLightText},  // red alone: 63
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, ContrastTextColor(&c.background)) << std::hex << c.background;
  // With no known background, the light text is used.
  EXPECT_EQ(kSkinLightText, ContrastTextColor(nullptr));
}

TEST(SkinColorTest, PremultiplyingScalesTheChannelsByTheAlpha) {
  EXPECT_EQ(0xFFFFFFFFu, PremultiplyColor(0xFFFFFFFF));
  // Alpha 0x80 scales by 129 / 256, so red 255 becomes 128 (0x80). Alpha 0 zeroes every channel,
  // and alpha 0xFF keeps them, as 0xFF123456 shows.
  EXPECT_EQ(0x80800000u, PremultiplyColor(0x80FF0000));
  EXPECT_EQ(0x00000000u, PremultiplyColor(0x00FFFFFF));
  EXPECT_EQ(0xFF123456u, PremultiplyColor(0xFF123456));
}

TEST(SkinColorTest, APicturesColourIsTheAverageOfItsSampleOverWhite) {
  // 2 x 2 premultiplied pixels: opaque black, opaque white, transparent, opaque pure blue.
  const uint32_t pixels[] = {0xFF000000, 0xFFFFFFFF, 0x00000000, 0xFF0000FF};
  // Blue: (0 + 255 + 255 + 255) / 4 = 191 (0xBF), with the transparent pixel counting as white.
  // Red and green: (0 + 255 + 255 + 0) / 4 = 127 (0x7F).
  EXPECT_EQ(0xFF7F7FBFu, SampleColor(pixels, 2, 2, 40));
  EXPECT_EQ(0xFF000000u, SampleColor(pixels, 2, 2, 1)) << "only the top-left sample counts";
  // A null picture takes the white fallback instead of dividing by a zero count.
  EXPECT_EQ(0xFFFFFFFFu, SampleColor(nullptr, 0, 0, 40));
}

TEST(SkinRecordTest, TheStoredRecordIsEightLittleEndianBytes) {
  VEvudInfo info;
  info.mode = 1;
  info.topic = 3;
  info.value = 0x0A0B0C0D;
  uint8_t bytes[kVEvudInfoSize];
  EncodeVEvudInfo(info, bytes);
  // Mode fills the first two bytes, topic the next two, then the value, with the lowest byte first
  // in each.
  const uint8_t expected[] = {1, 0, 3, 0, 0x0D, 0x0C, 0x0B, 0x0A};
  EXPECT_EQ(0, memcmp(expected, bytes, sizeof expected));
  const VEvudInfo back = DecodeVEvudInfo(bytes);
  EXPECT_EQ(1, back.mode);
  EXPECT_EQ(3, back.topic);
  EXPECT_EQ(0x0A0B0C0Du, back.value);
}

TEST(SkinDecisionTest, WhatSetSkinDoesWithEachRequest) {
  // The braces fill mode, topic and value in that order, so this is a colour skin with topic 2.
  const VEvudInfo colour_topic2 = {0, 2, 0xFF112233};
  const VEvudInfo picture_topic2 = {1, 2, 7};
  const VEvudInfo colour_no_topic = {0, 0, 0xFF112233};
  const struct {
    const char* name;
    const VEvudInfo* stored;
    uint32_t mode, value, topic;
    SkinDecision::Action action;
    VEvudInfo record;
    bool save;
  } cases[] = {
      {"the stored values", &colour_topic2, 0, 0xFF112233, 2, SkinDecision::kUnchanged, {}, true},
      {"a new colour keeps the stored topic", &colour_topic2, 0, 0xFF445566, 0, SkinDecision::kApply,
       {0, 2, 0xFF445566}, true},
      {"a picture keeps the stored topic", &colour_topic2, 1, 7, 3, SkinDecision::kApply, {1, 2, 7}, true},
      {"a stored topic outside 1 to 3 is not kept", &colour_no_topic, 0, 0xFF445566, 3, SkinDecision::kApply,
       {0, 3, 0xFF445566}, true},
      {"topic only on a colour skin", &colour_topic2, 4, 0, 3, SkinDecision::kRefused, {}, true},
      {"topic only, the stored topic", &picture_topic2, 4, 0, 2, SkinDecision::kRefused, {}, true},
      {"topic only, another topic", &picture_topic2, 4, 99, 3, SkinDecision::kApply, {1, 3, 7}, true},
      {"apply the stored skin", &picture_topic2, 8, 0, 0, SkinDecision::kApply, {1, 2, 7}, false},
      {"apply the stored skin, nothing stored", nullptr, 8, 0, 0, SkinDecision::kRefused, {}, true},
      {"topic only, nothing stored", nullptr, 4, 0, 1, SkinDecision::kRefused, {}, true},
      {"a first colour", nullptr, 0, 0xFF445566, 1, SkinDecision::kApply, {0, 1, 0xFF445566}, true},
  };
  // Each case runs DecideSkin alone, with no configuration or skin object.
  for (const auto& c : cases) {
    const SkinDecision decision = DecideSkin(c.mode, c.value, c.topic, c.stored);
    EXPECT_EQ(c.action, decision.action) << c.name;
    // Record and save are only defined for kApply; other actions skip those checks.
    if (c.action != SkinDecision::kApply) continue;
    EXPECT_EQ(c.record.mode, decision.record.mode) << c.name;
    EXPECT_EQ(c.record.topic, decision.record.topic) << c.name;
    EXPECT_EQ(c.record.value, decision.record.value) << c.name;
    EXPECT_EQ(c.save, decision.save) << c.name;
  }
}

class SkinObjectTest : public ::testing::Test {
 protected:
  // The skin object works over the recording surface, so every key it sets lands in surface_.
  void SetUp() override {
    ASSERT_EQ(S_OK, CreateSkinObject(&surface_, IID_IDSkin, reinterpret_cast<void**>(&skin_)));
  }
  void TearDown() override { utils::ComRelease(&skin_); }
  // The concrete CDSkin exposes applied(), id() and elements(), which the interface does not.
  CDSkin* object() { return static_cast<CDSkin*>(skin_); }

  RecordingSurface surface_;
  IDSkin* skin_ = nullptr;
};

TEST_F(SkinObjectTest, EachKindGetsItsKeysInNameOrder) {
  skin_->AddElement(kSkinWindowClass, L"Lumo_Window");
  skin_->AddElement(kSkinTextColor, L"Caption");
  skin_->AddElement(kSkinLinkColors, L"Link");
  skin_->AddElement(kSkinTabTextColors, L"Tab");
  skin_->AddElement(kSkinCheckTextColors, L"Check");
  skin_->AddElement(kSkinTextColor, std::wstring(49, L'n').c_str());
  skin_->AddElement(kSkinTextColor, std::wstring(50, L'o').c_str());
  // Red 0x1E, green 0x88 and blue 0xE5 give (30 + 272 + 229) / 4 = 132. That is below 169, so
  // every text key gets white.
  const uint32_t colour = 0xFF1E88E5;
  ASSERT_EQ(1, skin_->ApplySkin({0, 0, colour}));
  const std::wstring text = L"#FFFFFFFF";  // white on that blue
  EXPECT_EQ((std::vector<std::wstring>{L"background=texture of #FF1E88E5", L"titleTextActivateColor=" + text,
                                       L"titleTextInactivateColor=" + text}),
            surface_.KeysOf(L"Lumo_Window"));
  EXPECT_EQ(std::vector<std::wstring>{L"color=" + text}, surface_.KeysOf(L"Caption"));
  EXPECT_EQ((std::vector<std::wstring>{L"highlightColor=" + text, L"normalColor=" + text, L"pushedColor=" + text}),
            surface_.KeysOf(L"Link"));
  for (const wchar_t* name : {L"Tab", L"Check"}) {
    EXPECT_EQ((std::vector<std::wstring>{L"unpushedNormalTextColor=" + text, L"unpushedPushedTextColor=" + text,
                                         L"unpushedHighlightTextColor=" + text, L"pushedNormalTextColor=" + text,
                                         L"pushedPushedTextColor=" + text, L"pushedHighlightTextColor=" + text}),
              surface_.KeysOf(name));
  }
  EXPECT_EQ(1u, surface_.KeysOf(std::wstring(49, L'n')).size());
  EXPECT_TRUE(surface_.KeysOf(std::wstring(50, L'o')).empty()) << "names of 50 characters and more are skipped";
  // Collapses runs of equal names. The result shows each element's keys arrived together, with
  // elements in ascending name order, uppercase before lowercase, so the 49-character 'n' name
  // comes last.
  std::vector<std::wstring> order;
  for (const auto& key : surface_.keys) {
    if (order.empty() || order.back() != key.name) order.push_back(key.name);
  }
  EXPECT_EQ((std::vector<std::wstring>{L"Caption", L"Check", L"Link", L"Lumo_Window", L"Tab",
                                       std::wstring(49, L'n')}),
            order);
  // A single refresh for the whole application.
  EXPECT_EQ(1, surface_.refreshes);
  EXPECT_TRUE(object()->applied());
}

TEST_F(SkinObjectTest, APictureSkinTakesItsColourFromThePictureOfItsSet) {
  skin_->AddElement(kSkinWindowClass, L"Lumo_Window");
  // Mode 1 is a picture skin. The missing picture makes the application fail before any key is set
  // or the surface is refreshed.
  EXPECT_EQ(0, skin_->ApplySkin({1, 1, 0x0005000C})) << "the picture is missing";
  EXPECT_EQ(std::vector<std::wstring>{L"commonres:SKinMgr\\Skins\\4.5_12\\TopicMaps-1.png"}, surface_.asked);
  EXPECT_TRUE(surface_.keys.empty());
  EXPECT_EQ(0, surface_.refreshes);
  // The sampled colour 0x202020 has brightness 32, well below 169.
  surface_.pictures[SkinPictureName(12)] = 0xFF202020;
  ASSERT_EQ(1, skin_->ApplySkin({1, 1, 12}));
  EXPECT_EQ((std::vector<std::wstring>{L"background=texture of " + SkinPictureName(12),
                                       L"titleTextActivateColor=#FFFFFFFF", L"titleTextInactivateColor=#FFFFFFFF"}),
            surface_.KeysOf(L"Lumo_Window"))
      << "white on the picture's dark colour";
  surface_.keys.clear();
  // Brightness 240 is at or above 169, so the title turns dark grey.
  surface_.pictures[SkinPictureName(12)] = 0xFFF0F0F0;
  ASSERT_EQ(1, skin_->ApplySkin({1, 1, 12}));
  EXPECT_EQ(L"titleTextActivateColor=#FF383838", surface_.KeysOf(L"Lumo_Window")[1]) << "dark on a light picture";
  EXPECT_EQ(0, skin_->ApplySkin({2, 1, 12})) << "no such mode";
}

TEST_F(SkinObjectTest, TheLinkStyleIsDarkOnlyForExactBlack) {
  // This kind styles the seven update-link elements at once and ignores the given name.
  skin_->AddElement(kSkinLinkStyleNow, L"ignored");
  ASSERT_EQ(7u, surface_.styles.size());
  EXPECT_EQ(L"ID_STATIC_UPDATE_RESTART", surface_.styles[0].name);
  EXPECT_EQ(L"ID_STATIC_DOWNLOADING_STATE", surface_.styles[6].name);
  for (const auto& style : surface_.styles) EXPECT_EQ(kWhiteLinkStyle, style.value) << "the initial id";
  EXPECT_TRUE(object()->elements().empty()) << "kind 7 is not recorded";

  surface_.styles.clear();
  // Setting the target to exact opaque black makes the next immediate styling choose
  // kBackLinkStyle.
  skin_->SetTarget(0xFF000000, nullptr);
  skin_->AddElement(kSkinLinkStyleNow, nullptr);
  for (const auto& style : surface_.styles) EXPECT_EQ(kBackLinkStyle, style.value);

  // Applied with a skin, the links take the text colour, which is never exactly black.
  for (uint32_t colour : {0xFF000000u, 0xFFFFFFFFu}) {
    surface_.styles.clear();
    skin_->AddElement(kSkinUpdateLinks, L"Links");
    // A black background gives white text and a white background gives 0xFF383838. Neither is
    // exactly 0xFF000000, so all seven styles stay kWhiteLinkStyle.
    ASSERT_EQ(1, skin_->ApplySkin({0, 0, colour}));
    ASSERT_EQ(7u, surface_.styles.size());
    for (const auto& style : surface_.styles) EXPECT_EQ(kWhiteLinkStyle, style.value);
    EXPECT_NE(0xFF000000u, object()->id()) << "the text colour is remembered";
  }
}

TEST_F(SkinObjectTest, WithoutASurfaceNothingIsApplied) {
  IDSkin* bare = nullptr;
  // A null surface is accepted at creation, but application then returns 0.
  ASSERT_EQ(S_OK, CreateSkinObject(nullptr, IID_IDSkin, reinterpret_cast<void**>(&bare)));
  bare->AddElement(kSkinWindowClass, L"Lumo_Window");
  EXPECT_EQ(0, bare->ApplySkin({0, 0, 0xFF1E88E5}));
  void* other = reinterpret_cast<void*>(1);
  // The skin object refuses the manager's interface and nulls the out-pointer, as a failed
  // QueryInterface must.
  EXPECT_EQ(E_NOINTERFACE, bare->QueryInterface(IID_IDSkinMgr, &other));
  EXPECT_EQ(nullptr, other);
  // Released by hand, since the fixture does not hold this object.
  bare->Release();
}

// Managers over a shared configuration file of the test's own.
class SkinMgrTest : public ::testing::Test {
 protected:
  // The configuration file lives in the test's temporary directory. The configuration made on it
  // becomes the shared one that managers pick up in Init.
  void SetUp() override {
    KTConfigFile::SetConfigFilePathForTesting(file_.c_str());
    config_.reset(new KTConfigFile::CKTCommonConfig());
    KTConfigFile::SetSharedCommonConfig(config_.get());
  }
  void TearDown() override {
    // Managers are uninitialised and released first, dropping their borrowed pointer, before the
    // shared configuration is unset and destroyed.
    for (IDSkinMgr*& manager : managers_) {
      if (manager) manager->Uninit();
      utils::ComRelease(&manager);
    }
    KTConfigFile::SetSharedCommonConfig(nullptr);
    config_.reset();
    KTConfigFile::SetConfigFilePathForTesting(nullptr);
  }

  IDSkinMgr* NewManager(RecordingSurface* surface, uint32_t is_source, const wchar_t* title) {
    IDSkinMgr* manager = nullptr;
    // If creation fails, the manager is not recorded and the caller gets null.
    EXPECT_EQ(S_OK, CreateSkinMgr(IID_IDSkinMgr, reinterpret_cast<void**>(&manager), surface));
    if (!manager) return nullptr;
    managers_.push_back(manager);
    // With own_config 0, the manager borrows the shared configuration and makes none of its own.
    EXPECT_EQ(S_OK, manager->Init(is_source, title, 0, nullptr));
    // Every manager knows the window class, so an application shows up as Lumo_Window keys.
    manager->AddElement(kSkinWindowClass, L"Lumo_Window");
    return manager;
  }
  static std::wstring Background(uint32_t colour) { return L"background=texture of " + SkinColorText(colour); }

  ScopedTestSettings settings_;
  ScopedTempDir dir_;
  // Declared after dir_, so the directory exists before its child path is taken.
  std::wstring file_ = dir_.Child(L"KTConfig.dat");
  std::unique_ptr<KTConfigFile::CKTCommonConfig> config_;
  std::vector<IDSkinMgr*> managers_;
};

TEST_F(SkinMgrTest, TheRecordIsStoredInTheSharedConfiguration) {
  RecordingSurface surface;
  IDSkinMgr* manager = NewManager(&surface, 0, L"lumo-skin-test");
  uint32_t mode = 9, value = 9, topic = 9;
  // A failed load leaves the out-values untouched, hence the 9s.
  EXPECT_FALSE(manager->LoadSkinInfo(&mode, &value, &topic));
  EXPECT_EQ(9u, mode);
  ASSERT_TRUE(manager->SaveSkinInfo(1, 0x1234, 2));
  ASSERT_TRUE(manager->LoadSkinInfo(&mode, &value, &topic));
  EXPECT_EQ(1u, mode);
  EXPECT_EQ(0x1234u, value);
  EXPECT_EQ(2u, topic);
  uint8_t bytes[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(config_->Get(L"VEvudInfo", bytes, sizeof bytes, &read));
  // The stored record is eight bytes even when the buffer is larger.
  EXPECT_EQ(8u, read);
  // Overwriting the value with five bytes makes it fail LoadSkinInfo's size check.
  ASSERT_TRUE(config_->Set(L"VEvudInfo", "short", 5));
  EXPECT_FALSE(manager->LoadSkinInfo(&mode, &value, &topic)) << "a value of another size is no record";
}

TEST_F(SkinMgrTest, TheStartUpAppliesTheStoredSkinOnlyWhenThereIsOne) {
  RecordingSurface surface;
  IDSkinMgr* lumo = NewManager(&surface, 0, L"lumo-skin-test");
  // The apply-stored flag with nothing stored is refused before the skin object is reached.
  EXPECT_EQ(0, lumo->SetSkin(kSkinApplyStored, 0, 0)) << "nothing stored: the built-in look stays";
  EXPECT_TRUE(surface.keys.empty());
  ASSERT_TRUE(lumo->SaveSkinInfo(0, 0xFF1E88E5, 1));
  // Now the stored colour record is applied, and the surface sees its background key first.
  EXPECT_EQ(1, lumo->SetSkin(kSkinApplyStored, 0, 0));
  EXPECT_EQ(Background(0xFF1E88E5), surface.KeysOf(L"Lumo_Window")[0]);
}

TEST_F(SkinMgrTest, TheStoredValuesAgainDoNothing) {
  RecordingSurface surface;
  IDSkinMgr* manager = NewManager(&surface, 1, L"lumo-skin-source");
  ASSERT_TRUE(manager->SaveSkinInfo(0, 0xFF1E88E5, 2));
  // The request equals the saved record, so SetSkin returns 1 without applying: no key and no
  // refresh.
  EXPECT_EQ(1, manager->SetSkin(0, 0xFF1E88E5, 2));
  EXPECT_TRUE(surface.keys.empty());
  EXPECT_EQ(0, surface.refreshes);
}

TEST_F(SkinMgrTest, AChangeFromTheSourceIsSavedBroadcastAndReappliedByTheFollower) {
  RecordingSurface source_surface, lumo_surface;
  IDSkinMgr* source = NewManager(&source_surface, 1, L"suite-skin-source");
  IDSkinMgr* lumo = NewManager(&lumo_surface, 0, L"{71268CCC-B5CB-45d8-B3B7-3F0906431EF1}");
  // The source saves black with topic 1. The follower's start-up applies it, and its keys are then
  // cleared so only the broadcast's keys show.
  ASSERT_TRUE(source->SaveSkinInfo(0, 0xFF000000, 1));
  ASSERT_EQ(1, lumo->SetSkin(kSkinApplyStored, 0, 0));
  lumo_surface.keys.clear();

  // Mode 0 with topic 0, so DecideSkin keeps the stored topic 1. The source applies, saves and
  // posts the broadcast.
  ASSERT_EQ(1, source->SetSkin(0, 0xFFE53935, 0));
  uint32_t mode = 9, value = 0, topic = 0;
  ASSERT_TRUE(lumo->LoadSkinInfo(&mode, &value, &topic));
  EXPECT_EQ(0xFFE53935u, value);
  EXPECT_EQ(1u, topic) << "the stored topic is kept";
  // The follower re-applies only once its window processes the broadcast, which needs the message
  // loop pumped.
  ASSERT_TRUE(xu::test::PumpUntil([&] { return !lumo_surface.keys.empty(); }));
  EXPECT_EQ(Background(0xFFE53935), lumo_surface.KeysOf(L"Lumo_Window")[0]);
  // The follower neither saves nor broadcasts; the source does not re-apply its own broadcast.
  ASSERT_TRUE(PumpMessagesPostedSoFar());
  EXPECT_EQ(2, lumo_surface.refreshes) << "the start-up's application and the broadcast's";
  EXPECT_EQ(1, source_surface.refreshes);

  // A follower's own request applies and saves, and broadcasts nothing.
  ASSERT_EQ(1, lumo->SetSkin(0, 0xFF43A047, 0));
  ASSERT_TRUE(PumpMessagesPostedSoFar());  // a broadcast of its own would have arrived before
  EXPECT_EQ(1, source_surface.refreshes);
  // Only the follower's own application adds a refresh, three in all.
  EXPECT_EQ(3, lumo_surface.refreshes);
}

TEST_F(SkinMgrTest, UninitRemovesTheNotificationWindow) {
  RecordingSurface surface;
  IDSkinMgr* manager = NewManager(&surface, 0, L"lumo-skin-test");
  // The concrete class gives access to the window handle and the skin object pointer.
  HWND window = static_cast<CDSkinMgr*>(manager)->notify_window();
  ASSERT_TRUE(IsWindow(window));
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  // The title passed to Init becomes the window text.
  EXPECT_STREQ(L"lumo-skin-test", title);
  EXPECT_EQ(0, manager->Uninit());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(nullptr, static_cast<CDSkinMgr*>(manager)->skin());
  EXPECT_FALSE(manager->SaveSkinInfo(0, 0xFF1E88E5, 1)) << "no configuration after Uninit";
  // After Uninit nothing can be loaded, so the request is treated as a first one and reaches
  // kApply. With no skin object, SetSkin still returns 0.
  EXPECT_EQ(0, manager->SetSkin(0, 0xFF1E88E5, 1));
}

TEST_F(SkinMgrTest, WithoutASharedConfigurationAManagerMayOwnOne) {
  // With no shared configuration, a manager built with own_config 0 has none at all.
  KTConfigFile::SetSharedCommonConfig(nullptr);
  RecordingSurface surface;
  IDSkinMgr* borrowing = NewManager(&surface, 0, L"lumo-skin-a");
  EXPECT_FALSE(borrowing->SaveSkinInfo(0, 1, 1)) << "no shared configuration to use";
  IDSkinMgr* owning = nullptr;
  ASSERT_EQ(S_OK, CreateSkinMgr(IID_IDSkinMgr, reinterpret_cast<void**>(&owning), &surface));
  managers_.push_back(owning);
  // With own_config 1 and no shared configuration, the manager creates and owns its own, which
  // Uninit frees.
  ASSERT_EQ(S_OK, owning->Init(0, L"lumo-skin-b", 1, nullptr));
  EXPECT_TRUE(owning->SaveSkinInfo(0, 0xFF1E88E5, 1));
  uint32_t value = 0;
  // Null out-pointers are skipped; only the value is read.
  EXPECT_TRUE(owning->LoadSkinInfo(nullptr, &value, nullptr));
  EXPECT_EQ(0xFF1E88E5u, value);
}

}  // namespace

namespace {

TEST(ToolkitSkinSurfaceTest, AWindowClassTakesTheSkinsTextureAndTitleColours) {
  // The real toolkit surface, writing into the toolkit's style table instead of a recording.
  ISkinSurface* surface = ToolkitSkinSurface();
  const std::wstring texture = surface->ColorTexture(0xFF112233);
  surface->SetSkinKey(L"LumoSkinTestClass", L"background", texture);
  surface->SetSkinKey(L"LumoSkinTestClass", L"normalColor", L"#FF383838");
  surface->SetSkinKey(L"LumoSkinTestClass", L"titleTextActivateColor", L"#FFFFFFFF");
  surface->SetSkinKey(L"LumoSkinTestClass", L"titleTextInactivateColor", L"#FFEEEEEE");
  // Each skin key fans out to toolkit properties. background maps to caption-image and background,
  // normalColor to color and normalColor, and the two title colours to caption-color and
  // caption-inactive-color.
  const struct {
    const wchar_t* key;
    std::wstring value;
  } expected[] = {
      {L"caption-image", texture},
      {L"background", texture},
      {L"color", L"#FF383838"},
      {L"normalColor", L"#FF383838"},
      {L"caption-color", L"#FFFFFFFF"},
      {L"caption-inactive-color", L"#FFEEEEEE"},
  };
  for (const auto& e : expected) {
    std::wstring value;
    EXPECT_TRUE(xu::Styles::Lookup(L"LumoSkinTestClass", e.key, &value)) << e.key;
    EXPECT_EQ(e.value, value) << e.key;
  }
  // The skin is the title bar's, not the window's: the window keeps its own background.
  for (const wchar_t* key : {L"bg", L"bg-image"}) {
    std::wstring unused;
    EXPECT_FALSE(xu::Styles::Lookup(L"LumoSkinTestClass", key, &unused)) << key;
  }
  uint32_t colour = 0;
  std::wstring picture_texture;
  // A picture that does not exist yields false.
  EXPECT_FALSE(surface->PictureTexture(L"commonres:SKinMgr\\Skins\\4.5_1\\TopicMaps-1.png", &picture_texture, &colour));
}

// The colour skin's texture: the colour itself, premultiplied, its last rows fading out.
TEST(ToolkitSkinSurfaceTest, AColourTextureIsTheColourFadingAtTheBottom) {
  // Alpha 0x80 makes the premultiplied colour differ from the input, so the checks below show the
  // texture stores premultiplied pixels.
  const std::wstring name = ToolkitSkinSurface()->ColorTexture(0x801E88E5);
  xu::Ref<xu::Bitmap> texture = xu::LoadImageResource(name);
  ASSERT_TRUE(texture);
  ASSERT_EQ(kSkinTextureWidth, texture->width());
  ASSERT_EQ(kSkinTextureHeight, texture->height());
  const uint32_t premultiplied = PremultiplyColor(0x801E88E5);
  // Scaling by 129 / 256 turns 0x1E (30) into 15 (0x0F), 0x88 (136) into 68 (0x44) and 0xE5 (229)
  // into 115 (0x73), with alpha kept at 0x80.
  EXPECT_EQ(0x800F4473u, premultiplied);
  const int first_faded = kSkinTextureHeight - kSkinTextureFadeRows;
  // The first row of the fade band still holds the whole colour, as with a band of 2 in
  // FadeBottomRows below.
  for (int y : {0, first_faded - 1, first_faded}) {
    EXPECT_EQ(premultiplied, texture->pixels()[static_cast<size_t>(y) * kSkinTextureWidth + 5]) << "row " << y;
  }
  // The last row keeps (255 / 8 + 1) / 256 of each byte.
  EXPECT_EQ(0x1001080Eu, texture->pixels()[static_cast<size_t>(kSkinTextureHeight - 1) * kSkinTextureWidth]);
}

TEST(SkinTextureTest, CompositeFadeAndClone) {
  // Without a texture, the canvas is the premultiplied colour: red 255 x 129 / 256 = 0x80.
  xu::Ref<xu::Bitmap> plain = CompositeOnColor(nullptr, 0x80FF0000, 2, 1);
  ASSERT_TRUE(plain);
  EXPECT_EQ(0x80800000u, plain->pixels()[0]);

  // A half-transparent blue pixel over red, on a canvas wider than the texture.
  xu::Ref<xu::Bitmap> dot = xu::Bitmap::Create(1, 1);
  ASSERT_TRUE(dot);
  dot->pixels()[0] = 0x80000080;
  xu::Ref<xu::Bitmap> over = CompositeOnColor(dot, 0xFFFF0000, 2, 1);
  ASSERT_TRUE(over);
  // The dot's premultiplied blue 0x80 stays. Red 255 is scaled by the 127 of 255 the dot leaves
  // uncovered, giving 0x7F, and alpha fills to 0xFF.
  EXPECT_EQ(0xFF7F0080u, over->pixels()[0]);
  // The second pixel lies outside the one-pixel texture, so it is the plain colour.
  EXPECT_EQ(0xFFFF0000u, over->pixels()[1]);

  struct Case {
    int rows, band;
    uint32_t expected[4];  // the column, top to bottom
  } cases[] = {
      {4, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7F7F7F7F}},
      {4, 10, {0xFFFFFFFF, 0xBFBFBFBF, 0x7F7F7F7F, 0x3F3F3F3F}},  // the band clamped to the height
      {3, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0x7F7F7F7F, 0xFFFFFFFF}},   // only the first `rows` rows
      {9, 1, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},   // a band of one keeps its row
      {4, 0, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
  };
  // Within a band of n rows, the k-th row from its top keeps (n - k) / n of every byte. A band of
  // 4 gives 255, 191, 127 and 63; a band of 2 gives 255 and 127.
  for (const Case& c : cases) {
    xu::Ref<xu::Bitmap> column = CompositeOnColor(nullptr, 0xFFFFFFFF, 1, 4);
    ASSERT_TRUE(column);
    // The clone is taken before fading, to show it shares no pixels with its source.
    xu::Ref<xu::Bitmap> original = CloneTexture(column.get());
    FadeBottomRows(column.get(), c.rows, c.band);
    for (int y = 0; y < 4; ++y) {
      EXPECT_EQ(c.expected[y], column->pixels()[y]) << "rows " << c.rows << ", band " << c.band << ", row " << y;
      EXPECT_EQ(0xFFFFFFFFu, original->pixels()[y]) << "the clone is a copy of its own";
    }
  }
  // No texture gives no clone.
  EXPECT_FALSE(CloneTexture(nullptr));
}

// The program's start-up with a skin stored by the suite: the settings window as it then looks.
class ProgramSkinTest : public SettingWindowTest {
 protected:
  // The base fixture comes up first, then the test's own shared configuration, which the program's
  // skin initialisation reads.
  void SetUp() override {
    SettingWindowTest::SetUp();
    KTConfigFile::SetConfigFilePathForTesting(file_.c_str());
    config_.reset(new KTConfigFile::CKTCommonConfig());
    KTConfigFile::SetSharedCommonConfig(config_.get());
  }
  void TearDown() override {
    // Skins are torn down before the shared configuration they borrow is unset and destroyed.
    SettingWindows()->UninitSkins();
    KTConfigFile::SetSharedCommonConfig(nullptr);
    config_.reset();
    KTConfigFile::SetConfigFilePathForTesting(nullptr);
    SettingWindowTest::TearDown();
  }
  ScopedTestSettings settings_;
  ScopedTempDir dir_;
  std::wstring file_ = dir_.Child(L"KTConfig.dat");
  std::unique_ptr<KTConfigFile::CKTCommonConfig> config_;
};

// The colour of a pixel of the window as shown, frame and title bar included, as 0xAARRGGBB.
uint32_t ShownPixel(HWND window, int x, int y) {
  // RDW_FRAME with RDW_UPDATENOW paints the non-client area too, so the title bar is current
  // before it is read through a whole-window DC.
  RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  HDC dc = GetWindowDC(window);
  const COLORREF pixel = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  // COLORREF holds red in its low byte, so the channels are rearranged into 0xAARRGGBB with alpha
  // forced to 0xFF.
  return 0xFF000000u | (GetRValue(pixel) << 16) | (GetGValue(pixel) << 8) | GetBValue(pixel);
}

TEST_F(ProgramSkinTest, TheStartUpAppliesTheSuitesSkinToTheProgramsWindows) {
  std::map<std::wstring, std::wstring> built_in_of;
  for (const wchar_t* style : {L"Lumo_Window", L"Lumo_MsgBox"}) {
    // Each style's own bg is remembered before any skin, to show later that skins leave it alone.
    ASSERT_TRUE(xu::Styles::Lookup(style, L"bg", &built_in_of[style])) << style;
  }
  const std::wstring built_in = built_in_of[L"Lumo_Window"];
  SettingWindows()->InitSkins();
  std::wstring caption;
  // With no record stored, InitSkins applies nothing and no caption image appears.
  EXPECT_FALSE(xu::Styles::Lookup(L"Lumo_Window", L"caption-image", &caption)) << "nothing stored: the built-in look";
  SettingWindows()->UninitSkins();

  // Each colour on the title bar, the title in the colour that reads on it; the window's own
  // background stays.
  const struct {
    uint32_t colour;
    const wchar_t* title;
  } cases[] = {
      {0xFF1E88E5, L"#FFFFFFFF"}, {0xFF000000, L"#FFFFFFFF"}, {0xFFE53935, L"#FFFFFFFF"},
      {0xFFF0F0F0, L"#FF383838"}, {0xFFFFD54F, L"#FF383838"},
  };
  for (const auto& c : cases) {
    uint8_t record[kVEvudInfoSize];
    // A colour record with topic 1, written straight into the configuration without going through
    // a manager.
    EncodeVEvudInfo({0, 1, c.colour}, record);
    ASSERT_TRUE(config_->Set(L"VEvudInfo", record, kVEvudInfoSize));
    // Contrast picks the title colour. 0xFFFFD54F gives (255 + 426 + 79) / 4 = 190, so dark;
    // 0xFFE53935 gives (229 + 114 + 53) / 4 = 99, so white.
    SettingWindows()->InitSkins();
    for (const wchar_t* style : {L"Lumo_Window", L"Lumo_MsgBox"}) {
      std::wstring value;
      EXPECT_TRUE(xu::Styles::Lookup(style, L"caption-image", &value)) << style;
      ASSERT_TRUE(xu::Styles::Lookup(style, L"caption-color", &value)) << style;
      EXPECT_EQ(c.title, value) << std::hex << c.colour;
      ASSERT_TRUE(xu::Styles::Lookup(style, L"bg", &value)) << style;
      EXPECT_EQ(built_in_of[style], value) << style << ": not tinted";
    }
    SettingWindow().Show();
    HWND window = SettingWindow().window()->OwnHandle();
    ASSERT_TRUE(xu::test::WaitUntilShown(window));
    RECT outer;
    POINT client = {0, 0};
    ASSERT_TRUE(GetWindowRect(window, &outer) && ClientToScreen(window, &client));
    // The left frame width; the title-bar probe offsets from it on both axes.
    const int border = client.x - outer.left;
    EXPECT_EQ(c.colour, ShownPixel(window, border + 2, border + 1)) << std::hex << c.colour << ": the title bar";
    uint32_t own = 0;
    ASSERT_TRUE(xu::ParseColor(built_in, &own));
    // The page probe sits 8 pixels into the client area, where the built-in background must still
    // show.
    EXPECT_EQ(own, ShownPixel(window, border + 130, client.y - outer.top + 8)) << std::hex << c.colour << ": the page";
    wchar_t name[40];
    // Each colour's screenshot gets its own name from the colour's hex digits.
    swprintf(name, 40, L"Setting-Skin-%08X", c.colour);
    Capture(name);
    SettingWindows()->UninitSkins();
  }
}

// The link styles land on the elements of that name in the open windows, with the look the
// styles file gives them.
TEST_F(ProgramSkinTest, AnOpenWindowsElementTakesALinkStyleByItsName) {
  SettingWindow().Show();
  // StcAccount is an element of the open settings window, found by name.
  xu::Element* element = SettingWindow().window()->Find(L"StcAccount");
  ASSERT_TRUE(element);
  for (const wchar_t* style : {kWhiteLinkStyle, kBackLinkStyle}) {
    ToolkitSkinSurface()->SetElementStyle(L"StcAccount", style);
    // The surface sets the style on the live element straight away.
    EXPECT_EQ(style, element->StyleName());
  }
  // After the loop the element holds kBackLinkStyle, whose look from the styles file is black and
  // underlined.
  EXPECT_EQ(L"#FF000000", element->LookValue(L"color"));
  EXPECT_EQ(L"1", element->LookValue(L"underline"));
}

}  // namespace
