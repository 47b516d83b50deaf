/*
 * Tests the platform's life cycle, package loading, the boot configuration steps, the core's class
 * registry and file access by qualified name. PlatformTest creates a platform in SetUp and shuts
 * it down in TearDown, so each test begins with empty global state. Packages are built in memory
 * by BuildPackageBytes from pairs of entry name and content. The file-system tests mount package
 * folders, disk folders and aliases, then check which qualified names can be read.
 */
#include "VOReduRozoGUI/tessel/CoreCenter.h"

#include <gtest/gtest.h>

#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozoGUI/tessel/FileSystems.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"

namespace tessel {
namespace {

// Lists one string bundle reached through a file system named "platform", and sets the layout
// context to "platform".
const char kConfig[] =
    "<platform name='platform' path='/'>"
    "<i18n><string-bundle path='platform:strings/zh-CN.xml'/></i18n>"
    "<core layout-context='platform'/>"
    "</platform>";
// The text is UTF-8, and LoadStringW must return it as the matching wide string.
const char kStrings[] = "<strings><s k='platform:OK'>\xE7\xA1\xAE\xE5\xAE\x9A</s></strings>";

// A platform object for one test, shut down at its end.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, CreatePlatformObject(&platform_)); }
  void TearDown() override {
    // Runs even when the test already shut down, since a second Shutdown does nothing.
    if (platform_) platform_->Shutdown();
  }
  bool Load(const std::vector<std::pair<std::string, std::string>>& entries, std::wstring* error = nullptr) {
    // Callers that do not want the message still give InitPlatform a place to write it.
    std::wstring ignored;
    return CoreCenter::InitPlatform(BuildPackageBytes(entries), error ? error : &ignored);
  }
  Ref<CPlatform> platform_;
};

TEST_F(PlatformTest, OnePlatformAtATime) {
  Ref<CPlatform> second;
  // Fails because the fixture's platform is still alive.
  EXPECT_EQ(E_FAIL, CreatePlatformObject(&second));
  platform_->Shutdown();
  EXPECT_FALSE(CoreCenter::GetPlatformCore());
  ASSERT_EQ(S_OK, CreatePlatformObject(&second));
  // Shut down here. The fixture's TearDown then calls Shutdown on the old platform, which no
  // longer owns the state and does nothing.
  second->Shutdown();
}

TEST_F(PlatformTest, ThePackageNeedsItsConfiguration) {
  // Each case must fail, name its cause in the error and leave no package or configuration loaded.
  // The "../platform.xml" entry is expected to make the package itself fail to parse.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    const wchar_t* reason;
  } cases[] = {
      {"no platform.xml", {{"other.xml", "<a/>"}}, L"no platform.xml"},
      {"malformed platform.xml", {{"platform.xml", "<platform>"}}, L"platform.xml"},
      {"wrong root", {{"platform.xml", "<layout/>"}}, L"not <platform>"},
      {"malformed package", {{"../platform.xml", kConfig}}, L"resource package"},
  };
  for (const auto& c : cases) {
    std::wstring error;
    EXPECT_FALSE(Load(c.entries, &error)) << c.what;
    EXPECT_NE(std::wstring::npos, error.find(c.reason)) << c.what;
    EXPECT_FALSE(CoreCenter::GetPlatformPackage()) << c.what;
    EXPECT_FALSE(CoreCenter::GetPlatformTpc()) << c.what;
  }
  // A good load afterwards shows that the failures left nothing behind to block it.
  ASSERT_TRUE(Load({{"platform.xml", kConfig}}));
  EXPECT_EQ(L"platform", CoreCenter::GetPlatformTpc()->AttributeOr(L"name", L""));
}

TEST_F(PlatformTest, TheConfigurationLoadsTextsAndTheLayoutContext) {
  ASSERT_TRUE(Load({{"platform.xml", kConfig}, {"strings/zh-CN.xml", kStrings}}));
  // Mounts the package root as "platform": the mount path "/" normalizes to empty, so
  // "platform:strings/zh-CN.xml" reads the package entry "strings/zh-CN.xml".
  ASSERT_TRUE(FS::AddFileSystem(FS::kPackageFolder, L"platform", L"/"));
  EXPECT_TRUE(Boot::InitPlatformI18NConfig());
  EXPECT_EQ(L"\u786E\u5B9A", WNStringBundle::LoadStringW(L"platform:OK"));
  EXPECT_TRUE(Boot::InitPlatformCoreConfig());
  EXPECT_EQ(L"platform", CoreCenter::GetPlatformCore()->GetDefaultLayoutContext());
  // Shutdown also drops the string bundles and the mounts.
  platform_->Shutdown();
  EXPECT_FALSE(WNStringBundle::Has(L"platform:OK")) << "the shut-down forgets the texts";
  EXPECT_FALSE(FS::IsFileSystemMounted(L"platform"));
}

TEST_F(PlatformTest, MissingConfigurationPartsFailTheirBootSteps) {
  // Both sections are present but empty.
  ASSERT_TRUE(Load({{"platform.xml", "<platform name='platform' path='/'><i18n/><core/></platform>"}}));
  EXPECT_FALSE(Boot::InitPlatformI18NConfig()) << "no bundle listed";
  EXPECT_FALSE(Boot::InitPlatformCoreConfig()) << "no layout context";
  // Reloading replaces the package, and the bundle it lists is not in the new one, so reading it
  // fails.
  ASSERT_TRUE(Load({{"platform.xml", kConfig}}));  // the bundle it lists is not in the package
  // An empty path mounts the package root.
  FS::AddFileSystem(FS::kPackageFolder, L"platform", L"");
  EXPECT_FALSE(Boot::InitPlatformI18NConfig());
}

TEST_F(PlatformTest, TheCoreMakesObjectsOfRegisteredClasses) {
  Ref<CPlatformCore> core = CoreCenter::GetPlatformCore();
  ASSERT_TRUE(core);
  Ref<RefObject> object;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, core->CreateObject(L"Thing", &object));
  // A null out place is rejected before the class is looked up.
  EXPECT_EQ(E_INVALIDARG, core->CreateObject(L"Thing", nullptr));
  struct Thing : RefObject {};
  core->RegisterObjectClass(L"Thing", [](Ref<RefObject>* out) {
    *out = new Thing();
    return S_OK;
  });
  EXPECT_EQ(S_OK, core->CreateObject(L"Thing", &object));
  // The creator's object comes back through the base-class reference.
  EXPECT_TRUE(dynamic_cast<Thing*>(object.get()));
}

TEST_F(PlatformTest, QualifiedNamesResolveThroughTheirFileSystems) {
  ScopedTempDir dir;
  CreateDirectoryW(dir.Child(L"Main").c_str(), nullptr);
  ASSERT_TRUE(ScopedTempDir::WriteText(dir.Child(L"Main\\on-disk.txt"), "disk"));
  ASSERT_TRUE(Load({{"platform.xml", kConfig}, {"res/platform/Main/1.png", "one"}, {"res/common/a.txt", "common"}}));
  // The trailing colon is dropped when the name is folded, so this mounts as "platformres".
  ASSERT_TRUE(FS::AddFileSystem(FS::kPackageFolder, L"platformres:", L"res/platform/"));
  ASSERT_TRUE(FS::AddFileSystem(FS::kDiskFolder, L"devres", dir.path()));
  // The target ends in a separator, so "mainres:1.png" becomes "platformres:Main\1.png".
  ASSERT_TRUE(FS::AddFileSystem(FS::kAlias, L"mainres", L"platformres:Main\\"));

  // The second case expects case to be ignored in the entry path as well as in the name.
  // "C:\Windows\win.ini" has its colon at index 1, below 2, so it is not a qualified name.
  // "platformres:" has nothing after the colon.
  const struct {
    const wchar_t* name;
    const char* expected;  // null: not readable
  } cases[] = {
      {L"platformres:Main\\1.png", "one"},
      {L"PlatformRes:main/1.PNG", "one"},
      {L"mainres:1.png", "one"},
      {L"devres:Main\\on-disk.txt", "disk"},
      {L"platformres:..\\common\\a.txt", nullptr},
      {L"devres:..\\outside.txt", nullptr},
      {L"platformres:Main\\2.png", nullptr},
      {L"nowhere:Main\\1.png", nullptr},
      {L"C:\\Windows\\win.ini", nullptr},
      {L"platformres:", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes;
    const std::string name(c.name, c.name + wcslen(c.name));
    EXPECT_EQ(c.expected != nullptr, FS::ReadFile(c.name, &bytes)) << name;
    EXPECT_EQ(c.expected != nullptr, FS::IsFileExist(c.name)) << name;
    if (c.expected) {
      EXPECT_EQ(std::string(c.expected), std::string(bytes.begin(), bytes.end())) << name;
    }
  }
  EXPECT_FALSE(FS::AddFileSystem(FS::kDiskFolder, L"rel", L"relative\\folder")) << "disk folders are absolute";
  // "x" folds to a single character, which IsGoodName rejects, so a drive letter cannot be
  // mounted.
  EXPECT_FALSE(FS::AddFileSystem(FS::kPackageFolder, L"x", L"")) << "one letter is a drive";
  EXPECT_FALSE(FS::AddFileSystem(FS::kPackageFolder, L"bad", L"../up"));
  // 7 matches none of the three kinds.
  EXPECT_FALSE(FS::AddFileSystem(7, L"bad", L""));
  // Accepted because the target ends in ":". Reading "loop:a" turns into "loop:a" again at each
  // level, until the depth passes kMaxAliasDepth.
  ASSERT_TRUE(FS::AddFileSystem(FS::kAlias, L"loop", L"loop:"));
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(FS::ReadFile(L"loop:a", &bytes)) << "an alias of itself ends";
  // The trailing colon is folded away, so the second removal finds nothing.
  EXPECT_TRUE(FS::RemoveFileSystem(L"devres:"));
  EXPECT_FALSE(FS::RemoveFileSystem(L"devres"));
}

TEST(QualifiedNameTest, SplitsNameAndPath) {
  std::wstring fs, path;
  // The name is split at its first colon.
  EXPECT_TRUE(FS::SplitQNC(L"platformxtml:VOReduRozoGUIMain.xml", &fs, &path));
  EXPECT_EQ(L"platformxtml", fs);
  EXPECT_EQ(L"VOReduRozoGUIMain.xml", path);
  EXPECT_FALSE(FS::IsQualifiedName(L"C:\\face.png"));
  EXPECT_FALSE(FS::IsQualifiedName(L"nothing"));
  EXPECT_FALSE(FS::IsQualifiedName(L"res:"));
  EXPECT_EQ(L"zh-CN/strings/", WNI18N::GetLocalePath(L"locale:strings/"));
  EXPECT_EQ(L"strings/", WNI18N::GetLocalePath(L"strings/"));
}

}  // namespace
}  // namespace tessel
