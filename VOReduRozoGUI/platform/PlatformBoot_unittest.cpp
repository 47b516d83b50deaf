/*
 * Tests the boot chain, the resource package loader, file-system mounting, path resolution and
 * version reading. The boot tests drive BootPlatformWith with recorded steps. For each step made
 * to fail, they check the box text and how many steps ran before it. Another boot uses the real
 * steps against the package path the build supplies. Package tests encipher bytes in a temporary
 * folder, first under the default key and then under a changed key set through test settings.
 * Mount tests build packages in memory and read files back through the mounted names.
 */
#include "VOReduRozoGUI/platform/PlatformBoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/KTEncryptEngine.h"
#include "Util/Settings.h"
#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/ScopedTestSettings.h"
#include "VOReduRozoGUI/platform/BugReportSetup.h"
#include "VOReduRozoGUI/platform/FileSystemMount.h"
#include "VOReduRozoGUI/platform/ResourcePackageLoader.h"
#include "VOReduRozoGUI/tessel/BugReport.h"
#include "VOReduRozoGUI/tessel/FileSystems.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"

namespace {

// Turns a wide string into ASCII for failure messages, replacing each character above 127 with
// '?'.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

// Steps that all succeed and record that they ran; a test makes one of them fail.
struct RecordedSteps {
  // Names of the steps in the order they ran. A failing replacement records nothing, so the size
  // counts only the steps before it.
  std::vector<std::string> ran;
  // Texts of the failure boxes that were shown, in order.
  std::vector<std::wstring> boxes;
  BootSteps steps;

  RecordedSteps() {
    // Makes a step that records its name and succeeds. The name pointer is kept, so the callers
    // pass string literals.
    auto step = [this](const char* name) {
      return [this, name] {
        ran.push_back(name);
        return TRUE;
      };
    };
    steps.init_common_controls = step("controls");
    // This step creates a real platform object, so the host has one for ShutdownPlatformHost to
    // shut down.
    steps.create_platform = [this](tessel::Ref<tessel::CPlatform>* out) {
      ran.push_back("platform");
      return tessel::CreatePlatformObject(out);
    };
    steps.load_resource_package = step("package");
    steps.load_file_systems = [this](tessel::CPlatformCore* core) {
      // Records whether the boot passed a core. The full run expects "file systems", so a null
      // core at this point fails that test.
      ran.push_back(core ? "file systems" : "file systems without a core");
      return TRUE;
    };
    steps.init_i18n_config = step("texts");
    steps.init_core_config = step("core");
    steps.init_xu_config = step("toolkit");
    steps.show_failure = [this](const std::wstring& text, const std::wstring& caption) {
      boxes.push_back(text);
      // The caption is checked inside the callback, once for each box.
      EXPECT_FALSE(caption.empty()) << "the caption is the program's path";
    };
  }
};

TEST(PlatformBootTest, EachFailingStepShowsItsNumberAndStopsTheBoot) {
  // Each case replaces one step with a failing one and expects its box and the count of steps that
  // ran first. The failing step records nothing, so a failing "package" leaves two entries
  // ("controls", "platform").
  const struct {
    const char* step;
    std::function<void(BootSteps*)> fail;
    const wchar_t* box;
    size_t steps_run;
  } cases[] = {
      {"controls", [](BootSteps* s) { s->init_common_controls = [] { return FALSE; }; }, L"Initialization failure: 0x00000001", 0},
      {"platform", [](BootSteps* s) { s->create_platform = [](tessel::Ref<tessel::CPlatform>*) { return E_FAIL; }; },
       L"Initialization failure: 0x00000004", 1},
      {"package", [](BootSteps* s) { s->load_resource_package = [] { return FALSE; }; }, L"Initialization failure: 0x00000005", 2},
      {"file systems", [](BootSteps* s) { s->load_file_systems = [](tessel::CPlatformCore*) { return FALSE; }; },
       L"Initialization failure: 0x00000006", 3},
      {"texts", [](BootSteps* s) { s->init_i18n_config = [] { return FALSE; }; }, L"Initialization failure: 0x00000007", 4},
      {"core", [](BootSteps* s) { s->init_core_config = [] { return FALSE; }; }, L"Initialization failure: 0x00000008", 5},
      {"toolkit", [](BootSteps* s) { s->init_xu_config = [] { return FALSE; }; }, L"Initialization failure: 0x00000009", 6},
  };
  for (const auto& c : cases) {
    RecordedSteps recorded;
    c.fail(&recorded.steps);
    // Each case gets a fresh host. Shutdown runs even after a failed boot, when the platform is
    // set (a package failure or later) or still null (the first two cases).
    PlatformHost host;
    EXPECT_FALSE(BootPlatformWith(&host, recorded.steps)) << c.step;
    EXPECT_EQ(std::vector<std::wstring>{c.box}, recorded.boxes) << c.step;
    EXPECT_EQ(c.steps_run, recorded.ran.size()) << c.step;
    ShutdownPlatformHost(&host);
  }
  // With nothing failing, all seven steps run in order and no box appears; shutdown then clears
  // the host's platform.
  RecordedSteps all;
  PlatformHost host;
  EXPECT_TRUE(BootPlatformWith(&host, all.steps));
  EXPECT_TRUE(all.boxes.empty());
  EXPECT_EQ((std::vector<std::string>{"controls", "platform", "package", "file systems", "texts", "core", "toolkit"}), all.ran);
  ShutdownPlatformHost(&host);
  EXPECT_FALSE(host.platform);
}

TEST(PlatformBootTest, TheShippedPackageBootsWithTheProgramsOwnSteps) {
  BootSteps steps = DefaultBootSteps();
  // Only the package step is replaced, so the package is read from the path the build defines
  // instead of from beside the test program.
  steps.load_resource_package = [] { return LoadResourcePackageFrom(LUMO_RESOURCE_PACKAGE_PATH); };
  std::wstring box;
  // Keeps the box text so that a failed boot reports which step failed.
  steps.show_failure = [&](const std::wstring& text, const std::wstring&) { box = text; };
  PlatformHost host;
  ASSERT_TRUE(BootPlatformWith(&host, steps)) << Narrow(box);
  // Each configured name must resolve to a real file, and a text must load from the string bundle.
  EXPECT_TRUE(tessel::FS::IsFileExist(L"platformxtml:VOReduRozoGUIMain.xml"));
  EXPECT_TRUE(tessel::FS::IsFileExist(L"platformres:avatar-default.png"));
  EXPECT_TRUE(tessel::FS::IsFileExist(L"commonres:Icon\\icon_warn(big).png"));
  EXPECT_FALSE(tessel::WNStringBundle::LoadStringW(L"platform:TRAYTIP_TIP_TITLE").empty());
  ShutdownPlatformHost(&host);
  // After shutdown the mounted names are gone.
  EXPECT_FALSE(tessel::FS::IsFileSystemMounted(L"platformxtml"));
}

TEST(ResourcePackageTest, ThePackageIsNamedAfterTheProgram) {
  // Only the file name's extension is replaced. A dot in a folder name is ignored, a name without
  // an extension gains ".dat", only the last of several dots counts, and an empty path gives an
  // empty result.
  const struct {
    const wchar_t* program;
    const wchar_t* package;
  } cases[] = {
      {L"C:\\Program Files\\Lumo\\Lumo.exe", L"C:\\Program Files\\Lumo\\Lumo.dat"},
      {L"C:\\Lumo\\x.exe", L"C:\\Lumo\\x.dat"},
      {L"C:\\Lumo\\Lumo", L"C:\\Lumo\\Lumo.dat"},
      {L"C:\\my.dir\\Lumo", L"C:\\my.dir\\Lumo.dat"},
      {L"C:\\Lumo\\a.b.exe", L"C:\\Lumo\\a.b.dat"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.package, ResourcePackagePathFor(c.program)) << Narrow(c.program);
}

// Enciphers with the same engine type the loader uses to decipher. The buffer is sized by the
// engine and then cut to the length the engine reports writing.
std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain, const settings::Key128& key) {
  auto* engine = new KTEncrypt::CTEAEncryptEngine();
  engine->SetKey(key.data(), 16);
  std::vector<uint8_t> cipher(engine->GetEncryptLength(static_cast<uint32_t>(plain.size())));
  uint32_t length = 0;
  engine->Encrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), plain.data(), static_cast<uint32_t>(plain.size()), &length);
  engine->Release();
  cipher.resize(length);
  return cipher;
}

TEST(ResourcePackageTest, APackageLoadsOnlyWhenItDeciphersUnderTheKeySettingAndParses) {
  ScopedTempDir dir;
  // Test settings let this test change the key setting and have it restored afterwards.
  ScopedTestSettings test_settings;
  const std::wstring path = dir.Child(L"Lumo.dat");
  const std::vector<uint8_t> package =
      tessel::BuildPackageBytes({{"platform.xml", "<platform name='platform' path='/'/>"}});
  tessel::Ref<tessel::CPlatform> platform;
  ASSERT_EQ(S_OK, tessel::CreatePlatformObject(&platform));

  // No file exists yet at the path.
  EXPECT_FALSE(LoadResourcePackageFrom(path)) << "missing";
  ASSERT_TRUE(ScopedTempDir::WriteFile(path, Encipher(package, settings::kDefaultResourceKey)));
  EXPECT_TRUE(LoadResourcePackageFrom(path));
  // A loaded package makes the platform node available.
  EXPECT_TRUE(tessel::CoreCenter::GetPlatformTpc());

  // Flipping one bit of the default key gives a different key. Storing it under "ResourceKey"
  // makes the loader use it.
  settings::Key128 other = settings::kDefaultResourceKey;
  other[0] ^= 1;
  ASSERT_TRUE(test_settings.SetBinary(settings::Scope::kProduct, L"ResourceKey", other.data(), other.size()));
  // The file still enciphered under the default key now fails to load.
  EXPECT_FALSE(LoadResourcePackageFrom(path)) << "enciphered under another key";
  ASSERT_TRUE(ScopedTempDir::WriteFile(path, Encipher(package, other)));
  EXPECT_TRUE(LoadResourcePackageFrom(path)) << "the setting names the key";

  // Bytes that decipher under the right key but are no package fail at the parse stage.
  ASSERT_TRUE(ScopedTempDir::WriteFile(path, Encipher({'n', 'o', 't', ' ', 'a', ' ', 'p', 'k', 'g'}, other)));
  EXPECT_FALSE(LoadResourcePackageFrom(path)) << "deciphers, but is no package";
  // Nothing deciphered lands on disk: the folder holds the package alone.
  WIN32_FIND_DATAW found;
  // Counts the entries in the temporary folder that are not folders.
  HANDLE find = FindFirstFileW(dir.Child(L"*").c_str(), &found);
  int files = 0;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  EXPECT_EQ(1, files);
  platform->Shutdown();
}

// Each test gets a fresh platform object, shut down afterwards. Mount builds a package with the
// given platform.xml and one file "xtml/a.xml" holding "package", initialises the platform from it
// and runs LoadFileSystems.
class FileSystemMountTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, tessel::CreatePlatformObject(&platform_)); }
  void TearDown() override { platform_->Shutdown(); }
  BOOL Mount(const std::string& config) {
    std::wstring error;
    if (!tessel::CoreCenter::InitPlatform(
            tessel::BuildPackageBytes({{"platform.xml", config}, {"xtml/a.xml", "package"}}), &error)) {
      ADD_FAILURE() << Narrow(error);
      return FALSE;
    }
    return LoadFileSystems(tessel::CoreCenter::GetPlatformCore().get());
  }
  static std::string Read(const wchar_t* name) {
    std::vector<uint8_t> bytes;
    // "(none)" marks a file that could not be read, so a failed mount shows up as a mismatch.
    return tessel::FS::ReadFile(name, &bytes) ? std::string(bytes.begin(), bytes.end()) : std::string("(none)");
  }
  tessel::Ref<tessel::CPlatform> platform_;
};

TEST_F(FileSystemMountTest, TheConfigurationsFileSystemsAreMountedByType) {
  ScopedTempDir dir;
  ASSERT_TRUE(ScopedTempDir::WriteText(dir.Child(L"a.xml"), "disk"));
  const std::string folder(dir.path().begin(), dir.path().end());  // the temporary folder is ASCII
  // platformxtml and aliasxtml reach the packaged file. devxtml is first mounted from the package
  // and then replaced by the temporary folder. keptxtml's second entry names a folder that does
  // not exist, so its package mount stays.
  ASSERT_TRUE(Mount("<platform name='platform' path='/'><file-systems>"
                    "<file-system name='platformxtml' type='package' path='xtml/'/>"
                    "<file-system name='aliasxtml' type='ss' path='platform:xtml/'/>"
                    "<file-system name='devxtml' type='package' path='xtml/'/>"
                    "<file-system name='devxtml' type='windows' path='" + folder + "'/>"
                    "<file-system name='keptxtml' type='package' path='xtml/'/>"
                    "<file-system name='keptxtml' type='windows' path='C:\\no\\such\\folder'/>"
                    "</file-systems></platform>"));
  EXPECT_EQ("package", Read(L"platform:xtml/a.xml")) << "the package's own file system";
  EXPECT_EQ("package", Read(L"platformxtml:a.xml"));
  EXPECT_EQ("package", Read(L"aliasxtml:a.xml"));
  EXPECT_EQ("disk", Read(L"devxtml:a.xml")) << "a developer's folder replaces the packaged one";
  EXPECT_EQ("package", Read(L"keptxtml:a.xml")) << "a missing folder leaves the earlier file system";
}

TEST_F(FileSystemMountTest, ABrokenConfigurationFailsTheStep) {
  // Each configuration lacks something the step needs: the platform's name or path, an entry's
  // path or name, a package path that climbs out with "..", or an alias target that is neither
  // qualified nor ends in ':'.
  const char* cases[] = {
      "<platform path='/'/>",
      "<platform name='platform'/>",
      "<platform name='platform' path='/'><file-systems><file-system name='x1' type='package'/></file-systems></platform>",
      "<platform name='platform' path='/'><file-systems><file-system type='package' path='a/'/></file-systems></platform>",
      "<platform name='platform' path='/'><file-systems><file-system name='up' type='package' path='../x'/>"
      "</file-systems></platform>",
      "<platform name='platform' path='/'><file-systems><file-system name='al' type='ss' path='plain'/>"
      "</file-systems></platform>",
  };
  for (const char* config : cases) EXPECT_FALSE(Mount(config)) << config;
  // A null core fails the step too.
  EXPECT_FALSE(LoadFileSystems(nullptr));
}

TEST(ResolveRelativePathTest, LeadingParentStepsClimbFromTheBase) {
  // All cases resolve against "C:\a\b\c". Each leading "..\" drops one folder, absolute and UNC
  // paths pass through, and a bare ".." is kept as text.
  const struct {
    const wchar_t* path;
    const wchar_t* expected;
  } cases[] = {
      {L"..\\..\\res", L"C:\\a\\res"},
      {L"..\\res", L"C:\\a\\b\\res"},
      {L"res\\xtml", L"C:\\a\\b\\c\\res\\xtml"},
      {L"D:\\abs", L"D:\\abs"},
      {L"\\\\server\\share", L"\\\\server\\share"},
      {L"..", L"C:\\a\\b\\c\\.."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, ResolveRelativePath(c.path, L"C:\\a\\b\\c")) << Narrow(c.path);
}

TEST(VersionTest, ParseVersionTakesThreeParts) {
  // The outputs start at 9, so the failing cases prove nothing was written. "5.0.1234.56" shows
  // the build is the third part, not the fourth.
  const struct {
    const wchar_t* text;
    BOOL ok;
    uint16_t major, minor;
    uint32_t build;
  } cases[] = {
      {L"5.0.1234.56", TRUE, 5, 0, 1234},
      {L"1.2.3", TRUE, 1, 2, 3},
      {L"2.10.7.0", TRUE, 2, 10, 7},
      {L"1.2", FALSE, 9, 9, 9},
      {L"7", FALSE, 9, 9, 9},
      {L"", FALSE, 9, 9, 9},
  };
  for (const auto& c : cases) {
    uint16_t major = 9, minor = 9;
    uint32_t build = 9;
    EXPECT_EQ(c.ok, ParseVersion(c.text, &major, &minor, &build)) << Narrow(c.text);
    EXPECT_EQ(c.major, major) << Narrow(c.text);
    EXPECT_EQ(c.minor, minor) << Narrow(c.text);
    EXPECT_EQ(c.build, build) << Narrow(c.text);
  }
}

TEST(VersionTest, AProgramWithoutAVersionBlockReportsVersionOneZeroZero) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // "kept" checks that a failed read leaves the outputs alone. The test program has no version
  // block, so the read fails and the set-up falls back to 1.0.0.
  std::wstring description = L"kept", version = L"kept";
  EXPECT_FALSE(ReadFileVersionInfo(self, &description, &version, nullptr));
  EXPECT_EQ(L"kept", version);
  EXPECT_FALSE(ReadFileVersionInfo(L"", nullptr, nullptr, nullptr));

  EXPECT_TRUE(SetUpBugReport());
  const tessel::WNBugReport::BugReportInfo info = tessel::WNBugReport::GetBugReportInfo();
  EXPECT_EQ(L"Halvix", info.product);
  EXPECT_EQ(1, info.major);
  EXPECT_EQ(0, info.minor);
  EXPECT_EQ(0u, info.build);
  EXPECT_EQ(10000u, info.uin);
  EXPECT_EQ(self, info.module_path);
  // Clears the process's unhandled-exception filter after the set-up, so the reporter's filter
  // does not stay in place for later tests.
  SetUnhandledExceptionFilter(nullptr);
}

TEST(VersionTest, TheSystemsOwnLibrariesHaveVersionTexts) {
  wchar_t path[MAX_PATH];
  GetSystemDirectoryW(path, MAX_PATH);
  std::wstring description, version, product;
  // A system library carries a translation table and a file version with at least three parts.
  ASSERT_TRUE(ReadFileVersionInfo(std::wstring(path) + L"\\kernel32.dll", &description, &version, &product));
  EXPECT_FALSE(version.empty());
  uint16_t major = 0, minor = 0;
  uint32_t build = 0;
  EXPECT_TRUE(ParseVersion(version, &major, &minor, &build));
}

}  // namespace
