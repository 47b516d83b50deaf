/*
 * Tests CKTConfigFile through IKTConfigFile, each test on its own temporary "KTConfig.dat" reached
 * through the Init test seam. The fixture sets the seam in SetUp and clears it in TearDown, so
 * every object must come from NewFile inside a test. RawStream reads a stream's enciphered bytes
 * straight from the compound file, and Encipher rebuilds the bytes the object should have written,
 * so each test checks both the stored form and the round trip. Lock and sharing tests hold named
 * kernel objects from another thread, or from a second run of this executable that starts only the
 * disabled child test.
 */
#include "services/config/KTConfigFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/Rc4Cipher.h"
#include "Util/ScopedWinHandle.h"
#include "Util/Settings.h"
#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/ScopedTestSettings.h"
#include "services/config/CompoundDoc.h"

namespace {

using KTConfigFile::CKTConfigFile;
using KTConfigFile::IKTConfigFile;
using KTConfigFile::VulRepairEntry;
using Microsoft::WRL::ComPtr;

// The interface's destructor is protected, so the pointer drops the one reference that
// CreateInstance hands out instead of deleting.
struct Releaser {
  void operator()(IKTConfigFile* file) const { file->Release(); }
};
using ConfigFilePtr = std::unique_ptr<IKTConfigFile, Releaser>;

// Copies the characters byte for byte with no terminator, so "Lumo" gives 4 bytes.
std::vector<uint8_t> TextBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Enciphers the by-value copy in place: source and target are the same buffer and both lengths are
// the byte count. The result is the raw stream the object should write under `key`.
std::vector<uint8_t> Encipher(const std::string& key, std::vector<uint8_t> bytes) {
  EncryptBuffer(key.data(), static_cast<int>(key.size()), bytes.data(), bytes.data(), static_cast<int>(bytes.size()),
                static_cast<int>(bytes.size()));
  return bytes;
}

// Process id, a per-process counter and the tick count keep kernel object names apart between runs
// and between calls in one run, e.g. prefix + "4120-1-987654".
std::wstring UniqueName(const wchar_t* prefix) {
  static int counter = 0;
  return std::wstring(prefix) + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L"-" +
         std::to_wstring(GetTickCount());
}

// Every test works on a file of its own, with the settings at their built-in values unless it
// sets them.
class ConfigFileTest : public ::testing::Test {
 protected:
  // Init reads this path, so it must be set before NewFile; null in TearDown leaves no later
  // object pointing at this test's file.
  void SetUp() override { KTConfigFile::SetConfigFilePathForTesting(file_.c_str()); }
  void TearDown() override { KTConfigFile::SetConfigFilePathForTesting(nullptr); }

  // With init false the object stays uninitialised, for tests of calls before Init or of settings
  // that Init reads. EXPECT is used because gtest's ASSERT cannot return from a function with a
  // value; a failed creation hands back an empty pointer.
  ConfigFilePtr NewFile(bool init = true) {
    IKTConfigFile* file = nullptr;
    EXPECT_EQ(S_OK, CKTConfigFile::CreateInstance(&file));
    if (init && file != nullptr) {
      EXPECT_EQ(S_OK, file->Init(nullptr));
    }
    return ConfigFilePtr(file);
  }
  // The raw (enciphered) bytes of one stream.
  std::vector<uint8_t> RawStream(const wchar_t* storage, const wchar_t* name) {
    // 4096 bytes is far more than any stream these tests write.
    std::vector<uint8_t> buffer(4096);
    DWORD read = 0;
    EXPECT_EQ(S_OK, ReadCompoundStream(file_.c_str(), storage, name, buffer.data(), 4096, &read));
    // Cut to the count read so the vector compares equal to Encipher's output.
    buffer.resize(read);
    return buffer;
  }

  // Members initialise in declaration order: dir_ must exist before file_ asks it for a child
  // path, and settings_ outlives both.
  ScopedTestSettings settings_;
  ScopedTempDir dir_;
  std::wstring file_ = dir_.Child(L"KTConfig.dat");
};

// One pair of operations and the storage it works in.
struct OperationPair {
  // Streamed into every failure message to tell the pairs apart.
  const char* what;
  const wchar_t* storage;
  // The interface's member function pointers convert to these, called with the object as first
  // argument.
  std::function<HRESULT(IKTConfigFile*, const wchar_t*, void*, DWORD, DWORD*)> get;
  std::function<HRESULT(IKTConfigFile*, const wchar_t*, const void*, DWORD, DWORD*)> set;
};

std::vector<OperationPair> AllOperationPairs() {
  using I = IKTConfigFile;
  // Leading and trailing separators here, while the stream is read from "Custom\Place": the pair
  // also checks that separators at either end add no storage level.
  const wchar_t* const custom = L"\\Custom\\Place\\";
  return {
      {"common", L"Fennick\\Fennick\\ComCfg", &I::GetCommonCfgContext, &I::SetCommonCfgContext},
      {"virus", L"Fennick\\Fennick\\Virus", &I::GetVirusConfigContext, &I::SetVirusConfigContext},
      {"rtp", L"Fennick\\VeskRtp\\Hips", &I::GetRtpConfigContext, &I::SetRtpConfigContext},
      {"purge trace", L"Fennick\\Fennick\\PurgeTrace\\Config", &I::GetPurgeTraceConfig, &I::SetPurgeTraceConfig},
      {"last purge", L"Fennick\\Fennick\\PurgeTrace\\LastPurgeTime", &I::GetLastPurgeTime, &I::SetLastPurgeTime},
      {"net flux", L"Fennick\\Fennick\\NetFlux", &I::GetNetFluxConfig, &I::SetNetFluxConfig},
      {"any place", L"Custom\\Place",
       [custom](I* f, const wchar_t* n, void* b, DWORD s, DWORD* r) { return f->GetConfigContext(n, custom, b, s, r); },
       [custom](I* f, const wchar_t* n, const void* d, DWORD s, DWORD* w) {
         return f->SetConfigContext(n, custom, d, s, w);
       }},
  };
}

// Each pair writes the same name "Key" into its own storage, then the raw bytes must match the
// built-in key's cipher and a read must give the plain text back.
TEST_F(ConfigFileTest, EveryOperationStoresTheEncipheredBytesInItsStorage) {
  auto file = NewFile();
  const std::vector<uint8_t> plain = TextBytes("a value of the suite");
  for (const OperationPair& pair : AllOperationPairs()) {
    DWORD written = 0;
    ASSERT_EQ(S_OK, pair.set(file.get(), L"Key", plain.data(), static_cast<DWORD>(plain.size()), &written)) << pair.what;
    // The written count is the plain size.
    EXPECT_EQ(plain.size(), written) << pair.what;
    EXPECT_EQ(Encipher(settings::kDefaultConfigFileKey, plain), RawStream(pair.storage, L"Key")) << pair.what;
    std::vector<uint8_t> back(64);
    DWORD read = 0;
    ASSERT_EQ(S_OK, pair.get(file.get(), L"Key", back.data(), 64, &read)) << pair.what;
    back.resize(read);
    EXPECT_EQ(plain, back) << pair.what;
  }
}

// Pins the raw bytes of the 4-byte count 12 under the built-in key, so that a change to
// kDefaultConfigFileKey or to the cipher shows up here, where Encipher would follow it.
TEST_F(ConfigFileTest, TheBuiltInKeyIsTheSuitesKey) {
  auto file = NewFile();
  const uint32_t count = 12;
  DWORD written = 0;
  ASSERT_EQ(S_OK, file->SetCommonCfgContext(L"KTCfgRPTCNT", &count, 4, &written));
  EXPECT_EQ(std::vector<uint8_t>({0x05, 0xa9, 0x40, 0x3f}), RawStream(L"Fennick\\Fennick\\ComCfg", L"KTCfgRPTCNT"));
}

TEST_F(ConfigFileTest, TheKeySettingReplacesTheBuiltInKey) {
  // Set before NewFile because the key is read from the settings once, at creation.
  ASSERT_TRUE(settings_.SetString(settings::Scope::kSuite, L"ConfigFileKey", L"another key"));
  auto file = NewFile();
  DWORD written = 0;
  ASSERT_EQ(S_OK, file->SetCommonCfgContext(L"V", "Lumo", 4, &written));
  EXPECT_EQ(Encipher("another key", TextBytes("Lumo")), RawStream(L"Fennick\\Fennick\\ComCfg", L"V"));
  char back[4] = {};
  DWORD read = 0;
  ASSERT_EQ(S_OK, file->GetCommonCfgContext(L"V", back, 4, &read));
  EXPECT_EQ("Lumo", std::string(back, read));
}

// The cipher refuses a zero-length buffer; the common read logs that refusal yet still answers
// S_OK with 0 bytes.
TEST_F(ConfigFileTest, AnEmptyValueReadsBackEmptyAndLogsTheCipherRefusal) {
  auto file = NewFile();
  // Starts at 7 so the check below shows an empty write sets the count to 0.
  DWORD written = 7;
  ASSERT_EQ(S_OK, file->SetCommonCfgContext(L"V", "long", 4, &written));
  ASSERT_EQ(S_OK, file->SetCommonCfgContext(L"V", nullptr, 0, &written));
  EXPECT_EQ(0u, written);
  EXPECT_TRUE(RawStream(L"Fennick\\Fennick\\ComCfg", L"V").empty());
  // Capture starts after the writes, so only the read's log lines count.
  core_log::ScopedLogCapture log;
  char buffer[8];
  // Starts at 5 so the check shows the read sets the count to 0.
  DWORD read = 5;
  EXPECT_EQ(S_OK, file->GetCommonCfgContext(L"V", buffer, sizeof buffer, &read));
  EXPECT_EQ(0u, read);
  EXPECT_TRUE(log.Contains("CKTConfigFile::GetCommonCfgContext:  DecryptBuffer ERROR"));
  // The virus values skip the decipher step for an empty read.
  ASSERT_EQ(S_OK, file->SetVirusConfigContext(L"V", nullptr, 0, &written));
  EXPECT_EQ(S_OK, file->GetVirusConfigContext(L"V", buffer, sizeof buffer, &read));
  EXPECT_FALSE(log.Contains("GetVirusConfigContext"));
}

// A 16-byte value is replaced by 3 bytes; unless the stream is cut, 13 old enciphered bytes would
// trail the new ones and the raw comparison would fail.
TEST_F(ConfigFileTest, ShorterRewriteLeavesExactlyTheNewValue) {
  auto file = NewFile();
  DWORD count = 0;
  ASSERT_EQ(S_OK, file->SetCommonCfgContext(L"V", "first and longer", 16, &count));
  ASSERT_EQ(S_OK, file->SetCommonCfgContext(L"V", "2nd", 3, &count));
  EXPECT_EQ(Encipher(settings::kDefaultConfigFileKey, TextBytes("2nd")), RawStream(L"Fennick\\Fennick\\ComCfg", L"V"));
}

// A 10-byte value into a 4-byte buffer: TYPE_E_BUFFERTOOSMALL, the out count becomes the stream's
// 10 bytes, and the buffer still holds its four 'x'.
TEST_F(ConfigFileTest, TooSmallBufferGivesTheNeededSizeAndLeavesTheBufferAlone) {
  auto file = NewFile();
  DWORD count = 0;
  ASSERT_EQ(S_OK, file->SetCommonCfgContext(L"V", "0123456789", 10, &count));
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(TYPE_E_BUFFERTOOSMALL, file->GetCommonCfgContext(L"V", buffer, 4, &count));
  EXPECT_EQ(10u, count);
  EXPECT_EQ("xxxx", std::string(buffer, 4));
}

// The count starts at 3; the failed read sets it to 0, and neither call creates the file.
TEST_F(ConfigFileTest, NothingWorksBeforeInit) {
  auto file = NewFile(false);
  DWORD count = 3;
  char buffer[4];
  EXPECT_EQ(E_FAIL, file->SetCommonCfgContext(L"V", "v", 1, &count));
  EXPECT_EQ(E_FAIL, file->GetCommonCfgContext(L"V", buffer, 4, &count));
  EXPECT_EQ(0u, count);
  EXPECT_FALSE(ScopedTempDir::Exists(file_));
  // SetFile changes the path but does not make the object usable.
  EXPECT_EQ(S_OK, file->SetFile(dir_.Child(L"other.dat").c_str()));
  EXPECT_EQ(E_FAIL, file->SetCommonCfgContext(L"V", "v", 1, &count));
}

// SetFile answers E_FAIL without a path, S_OK for a missing file, S_FALSE for a file that is not
// compound, and S_OK for a compound one.
TEST_F(ConfigFileTest, SetFileAnswersWhatKindOfFileItFinds) {
  auto file = NewFile();
  const std::wstring compound = dir_.Child(L"compound.dat");
  const std::wstring text = dir_.Child(L"text.dat");
  DWORD count = 0;
  ASSERT_EQ(S_OK, WriteCompoundStream(compound.c_str(), L"S", L"V", "v", 1, &count));
  ASSERT_TRUE(ScopedTempDir::WriteText(text, "plain text"));
  EXPECT_EQ(E_FAIL, file->SetFile(nullptr));
  EXPECT_EQ(S_OK, file->SetFile(dir_.Child(L"missing.dat").c_str()));
  EXPECT_EQ(S_FALSE, file->SetFile(text.c_str()));
  EXPECT_EQ(S_OK, file->SetFile(compound.c_str()));
  // The object now works on the new file.
  ASSERT_EQ(S_OK, file->SetConfigContext(L"N", L"S", "new", 3, &count));
  EXPECT_EQ(Encipher(settings::kDefaultConfigFileKey, TextBytes("new")),
            [&] {
              std::vector<uint8_t> raw(16);
              DWORD read = 0;
              EXPECT_EQ(S_OK, ReadCompoundStream(compound.c_str(), L"S", L"N", raw.data(), 16, &read));
              raw.resize(read);
              return raw;
            }());
  // A path longer than the object's 259 characters is cut.
  const std::wstring long_path = L"C:\\" + std::wstring(300, L'a');
  EXPECT_EQ(S_OK, file->SetFile(long_path.c_str()));
  EXPECT_EQ(long_path.substr(0, 259), static_cast<CKTConfigFile*>(file.get())->file_path());
}

// The mutex name setting decides three outcomes: the built-in name works without a lock, a free
// name gets a lock, and a name held by another kind of object fails Init.
TEST_F(ConfigFileTest, TheLockNameDecidesWhetherTheObjectWorksAndWithWhat) {
  enum class Name { kBuiltIn, kFree, kAnotherObjectsName };
  struct Case {
    const char* what;
    Name name;
    HRESULT init;
    bool has_lock;
  };
  const Case cases[] = {
      // The suite's name lies in no object namespace: Windows answers "path not found", and
      // the object works without the lock.
      {"built-in name", Name::kBuiltIn, S_OK, false},
      {"a free name", Name::kFree, S_OK, true},
      {"another object's name", Name::kAnotherObjectsName, E_FAIL, false},
  };
  for (const Case& c : cases) {
    ScopedKernelHandle clash;
    std::wstring name;  // empty: the built-in name
    if (c.name != Name::kBuiltIn) name = UniqueName(L"LumoConfigTestLock-");
    // An event under the name makes the mutex creation fail on a name taken by another kind of
    // object.
    if (c.name == Name::kAnotherObjectsName) clash.Reset(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(settings_.SetString(settings::Scope::kSuite, L"ConfigFileMutexName", name));
    auto file = NewFile(false);
    ASSERT_EQ(c.init, file->Init(nullptr)) << c.what;
    EXPECT_EQ(c.has_lock, static_cast<CKTConfigFile*>(file.get())->has_lock()) << c.what;
    // Nothing works after a failed Init, so the round trip is skipped.
    if (FAILED(c.init)) continue;
    DWORD count = 0;
    EXPECT_EQ(S_OK, file->SetCommonCfgContext(L"V", "v", 1, &count)) << c.what;
    char back = 0;
    EXPECT_EQ(S_OK, file->GetCommonCfgContext(L"V", &back, 1, &count)) << c.what;
    EXPECT_EQ('v', back) << c.what;
  }
}

// Another thread holds the named mutex; a 200 ms wait must time out, the write goes on without the
// lock and logs so, then the freed lock is taken at once.
TEST_F(ConfigFileTest, ALockHeldElsewhereDelaysAndThenIsPassedBy) {
  const std::wstring name = UniqueName(L"LumoConfigTestMutex-");
  ASSERT_TRUE(settings_.SetString(settings::Scope::kSuite, L"ConfigFileMutexName", name));
  ScopedKernelHandle held(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ScopedKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // A mutex belongs to a thread: another thread holds it, as another program would.
  std::thread holder([&] {
    ScopedKernelHandle mutex(CreateMutexW(nullptr, TRUE, name.c_str()));
    SetEvent(held.get());
    WaitForSingleObject(release.get(), 30000);
    ReleaseMutex(mutex.get());
  });
  // Waits until the holder owns the mutex, else the object could take it first.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held.get(), 30000));
  auto file = NewFile();
  static_cast<CKTConfigFile*>(file.get())->set_lock_timeout_ms(200);
  core_log::ScopedLogCapture log;
  const DWORD start = GetTickCount();
  DWORD count = 0;
  EXPECT_EQ(S_OK, file->SetCommonCfgContext(L"V", "v", 1, &count));
  // 150 rather than 200 leaves room for the coarse ticks of GetTickCount.
  EXPECT_GE(GetTickCount() - start, 150u);
  EXPECT_TRUE(log.Contains("going on without it"));
  // The holder releases the mutex itself, since only the owning thread can; join before reading so
  // the lock is free.
  SetEvent(release.get());
  holder.join();
  // Free again: taken and released without delay.
  char back = 0;
  EXPECT_EQ(S_OK, file->GetCommonCfgContext(L"V", &back, 1, &count));
  EXPECT_EQ('v', back);
}

// The share-violation test runs this in a second process: it holds the configuration file open
// the way another program of the suite does, until told to let go.
TEST(ConfigFileChildProcess, DISABLED_HoldsTheFileOpen) {
  std::wstring command_line = GetCommandLineW();
  // Each value follows its flag inside quotes, so it ends at the next quote; a missing flag gives
  // an empty string.
  auto argument = [&](const std::wstring& flag) {
    const size_t at = command_line.find(flag);
    if (at == std::wstring::npos) return std::wstring();
    const size_t start = at + flag.size();
    const size_t end = command_line.find(L'"', start);
    return command_line.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
  };
  const std::wstring path = argument(L"--hold-file=");
  ASSERT_FALSE(path.empty());
  ScopedKernelHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argument(L"--ready-event=").c_str()));
  ScopedKernelHandle release(OpenEventW(SYNCHRONIZE, FALSE, argument(L"--release-event=").c_str()));
  ASSERT_TRUE(ready.valid() && release.valid());
  ComPtr<IStorage> root;
  // Open as a writer, the file is denied to the parent while the child holds it.
  ASSERT_EQ(S_OK, OpenCompoundFile(path.c_str(), true, &root));  // as a writer: nobody else gets in
  SetEvent(ready.get());
  // Holds at most 30 s, then exits; the parent checks for exit code 0.
  WaitForSingleObject(release.get(), 30000);
}

TEST_F(ConfigFileTest, AFileHeldByAnotherProcessFailsAndIsLeftAsItWas) {
  auto file = NewFile();
  DWORD count = 0;
  ASSERT_EQ(S_OK, file->SetCommonCfgContext(L"V", "old", 3, &count));

  const std::wstring ready_name = UniqueName(L"LumoConfigTestReady-");
  const std::wstring release_name = UniqueName(L"LumoConfigTestRelease-");
  ScopedKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str()));
  ScopedKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, release_name.c_str()));
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // Reruns this executable with only the disabled child test, passing the file and both event
  // names.
  std::wstring command = L"\"" + std::wstring(exe) +
                         L"\" --gtest_also_run_disabled_tests --gtest_filter=ConfigFileChildProcess.* \"--hold-file=" +
                         file_ + L"\" \"--ready-event=" + ready_name + L"\" \"--release-event=" + release_name + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  ASSERT_TRUE(CreateProcessW(exe, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
  ScopedKernelHandle process(child.hProcess);
  ScopedKernelHandle thread(child.hThread);
  // The process handle ends the wait with a different result if the child dies before signalling,
  // failing the assert instead of waiting 60 s.
  HANDLE waits[] = {ready.get(), process.get()};
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, waits, FALSE, 60000)) << "the child did not open the file";

  char back[8] = {};
  // The share violation from opening the file comes back as the read's result.
  EXPECT_EQ(STG_E_SHAREVIOLATION, file->GetCommonCfgContext(L"V", back, 8, &count));
  // The write cannot open the file either, and never creates one over it.
  EXPECT_TRUE(FAILED(file->SetCommonCfgContext(L"V", "new", 3, &count)));

  SetEvent(release.get());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.get(), 60000));
  DWORD exit_code = 1;
  GetExitCodeProcess(process.get(), &exit_code);
  EXPECT_EQ(0u, exit_code);
  // After the child lets go, the value written before is still there, so the failed write changed
  // nothing.
  ASSERT_EQ(S_OK, file->GetCommonCfgContext(L"V", back, 8, &count));
  EXPECT_EQ("old", std::string(back, count));
}

// Builds the suite's vulnerability-repair storage directly: `entries` sub-storages "Entry<n>"
// with their four enciphered streams, and one stray stream that the walk skips.
void WriteVulRepairEntries(const std::wstring& path, int entries) {
  const std::string key = settings::kDefaultConfigFileKey;
  ComPtr<IStorage> root;
  // Opens as a writer and creates the storage path if needed, the same storage GetVulRepairList
  // walks.
  ASSERT_EQ(S_OK, OpenCompoundFile(path.c_str(), true, &root));
  CStorageChain chain;
  ASSERT_EQ(S_OK, chain.Open(root.Get(), KTConfigFile::kVulRepairStoragePath, true));
  auto write = [&](IStorage* storage, const wchar_t* name, const void* data, size_t size) {
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, storage->CreateStream(name, kCompoundDocMode | STGM_CREATE, 0, 0, &stream));
    std::vector<uint8_t> bytes = Encipher(key, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                                    static_cast<const uint8_t*>(data) + size));
    ULONG written = 0;
    ASSERT_EQ(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  };
  // A stream at the list storage's top level, not a sub-storage, which the walk must skip.
  write(chain.innermost(), L"NotAnEntry", "x", 1);
  for (int i = 0; i < entries; ++i) {
    ComPtr<IStorage> entry;
    ASSERT_EQ(S_OK, chain.innermost()->CreateStorage((L"Entry" + std::to_wstring(i)).c_str(), kCompoundDocMode, 0, 0,
                                                     &entry));
    // Distinct values per entry: entry 3 gets exit code 1003, version 2003, mask 1 and day 4.
    const uint32_t exit_code = 1000 + i, version = 2000 + i, cancel = i % 2;
    SYSTEMTIME time = {};
    time.wYear = 2024;
    // Days cycle 1 to 28, so even the 515-entry file holds valid dates.
    time.wDay = static_cast<WORD>(1 + i % 28);
    write(entry.Get(), L"ExitCode", &exit_code, 4);
    write(entry.Get(), L"Version", &version, 4);
    write(entry.Get(), L"bCancleMask", &cancel, 4);
    write(entry.Get(), L"Time", &time, sizeof time);
  }
}

// Three entries give S_FALSE, as the list ends before the cap; the count starts at 99 to show it
// is set.
TEST_F(ConfigFileTest, VulRepairListReadsEveryEntryStorage) {
  WriteVulRepairEntries(file_, 3);
  auto file = NewFile();
  VulRepairEntry* entries = nullptr;
  DWORD count = 99;
  EXPECT_EQ(S_FALSE, file->GetVulRepairList(&entries, &count));
  ASSERT_NE(nullptr, entries);
  ASSERT_EQ(3u, count);
  // Entries are keyed by name because the order of the storage walk is not fixed.
  std::map<std::wstring, VulRepairEntry> by_name;
  for (DWORD i = 0; i < count; ++i) by_name[entries[i].Name] = entries[i];
  for (int i = 0; i < 3; ++i) {
    const VulRepairEntry& entry = by_name[L"Entry" + std::to_wstring(i)];
    EXPECT_EQ(1000u + i, entry.ExitCode);
    EXPECT_EQ(2000u + i, entry.Version);
    EXPECT_EQ(static_cast<uint32_t>(i % 2), entry.bCancleMask);
    EXPECT_EQ(2024, entry.Time.wYear);
    EXPECT_EQ(1 + i, entry.Time.wDay);
  }
  EXPECT_EQ(L"", std::wstring(entries[3].Name));  // the rest stays zeroed
  KTConfigFile::FreeVulRepairList(entries);
}

// 515 entry storages, more than the cap: S_OK and exactly 512 entries.
TEST_F(ConfigFileTest, VulRepairListStopsAt512Entries) {
  WriteVulRepairEntries(file_, 515);
  auto file = NewFile();
  VulRepairEntry* entries = nullptr;
  DWORD count = 0;
  EXPECT_EQ(S_OK, file->GetVulRepairList(&entries, &count));
  EXPECT_EQ(512u, count);
  KTConfigFile::FreeVulRepairList(entries);
}

// Reads opened the file for writing, so a user without write rights on it (the shared file
// another Windows user made) read nothing at all: no skin, no quick login, no saved accounts.
// Wine running as root ignores the read-only attribute and file rights, so the refusal is played
// by a handle that lets others read the file and nothing more, which refuses a write-open the
// same way.
TEST_F(ConfigFileTest, AFileThisUserMayNotWriteIsStillRead) {
  // Another handle opens the file for reading and shares only reading, so any write-open is
  // refused while reads must still work.
  WriteVulRepairEntries(file_, 2);
  auto file = NewFile();
  DWORD count = 0;
  ASSERT_EQ(S_OK, file->SetCommonCfgContext(L"V", "old", 3, &count));
  ScopedKernelHandle reader(
      CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader.valid());
  char back[8] = {};
  EXPECT_EQ(S_OK, file->GetCommonCfgContext(L"V", back, 8, &count));
  EXPECT_EQ("old", std::string(back, count));
  VulRepairEntry* entries = nullptr;
  // SUCCEEDED rather than S_FALSE, as only the entries' count is checked.
  EXPECT_TRUE(SUCCEEDED(file->GetVulRepairList(&entries, &count)));
  EXPECT_EQ(2u, count);
  KTConfigFile::FreeVulRepairList(entries);
  // A write still fails, and leaves the file as it was.
  EXPECT_TRUE(FAILED(file->SetCommonCfgContext(L"V", "new", 3, &count)));
  reader.Close();
  EXPECT_EQ(S_OK, file->GetCommonCfgContext(L"V", back, 8, &count));
  EXPECT_EQ("old", std::string(back, count));
}

// No file was written, so the walk fails, yet the array is still handed out and must be freed; the
// count drops from 5 to 0.
TEST_F(ConfigFileTest, VulRepairListWithoutAFileStillHandsOutTheArray) {
  auto file = NewFile();
  VulRepairEntry* entries = nullptr;
  DWORD count = 5;
  EXPECT_TRUE(FAILED(file->GetVulRepairList(&entries, &count)));
  EXPECT_NE(nullptr, entries);
  EXPECT_EQ(0u, count);
  KTConfigFile::FreeVulRepairList(entries);
}

// The core creator's object starts with one reference and needs Init like any other. AddRef gives
// 2, then two releases bring it to 0, the second one freeing it, so no smart pointer is used here.
TEST_F(ConfigFileTest, TheCoreCreatorMakesAnUninitialisedObject) {
  TCOMIUnknown* object = nullptr;
  ASSERT_EQ(S_OK, KTConfigFile::CreateConfigFileObject(&object));
  ASSERT_EQ(S_OK, object->Init(nullptr));
  auto* file = static_cast<IKTConfigFile*>(object);
  DWORD count = 0;
  EXPECT_EQ(S_OK, file->SetCommonCfgContext(L"V", "v", 1, &count));
  EXPECT_EQ(2u, object->AddRef());
  EXPECT_EQ(1u, object->Release());
  EXPECT_EQ(0u, object->Release());
}

}  // namespace
