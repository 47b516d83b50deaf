/*
 * Exercises the compound-file helpers against a real file in a temporary folder. The fixture
 * writes through WriteCompoundStream and reads back through ReadCompoundStream, so each test
 * checks the pair together. The tests cover splitting storage paths, creating the file and its
 * storages, cutting a stream on a shorter rewrite, and the size answer for a buffer that is too
 * small. They also cover failed reads for missing pieces, argument checks that come before any
 * file access, and refusing to overwrite a file that is not a compound file.
 */
#include "services/config/CompoundDoc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class CompoundDocTest : public ::testing::Test {
 protected:
  HRESULT Write(const wchar_t* storage, const wchar_t* name, const std::vector<uint8_t>& data) {
    DWORD written = 0;
    // An empty vector is passed as a null pointer, so the writer's empty-value path runs; the
    // written count is checked only when the write succeeded.
    const HRESULT hr = WriteCompoundStream(file_.c_str(), storage, name, data.empty() ? nullptr : data.data(),
                                           static_cast<DWORD>(data.size()), &written);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(data.size(), written);
    }
    return hr;
  }
  // The stream's bytes, or the read's error in `hr`.
  std::vector<uint8_t> Read(const wchar_t* storage, const wchar_t* name, HRESULT* hr, DWORD room = 256) {
    // On failure the result is emptied, so only `hr` tells a failed read from an empty value.
    std::vector<uint8_t> buffer(room, 0xEE);
    DWORD read = 0;
    *hr = ReadCompoundStream(file_.c_str(), storage, name, buffer.data(), room, &read);
    buffer.resize(SUCCEEDED(*hr) ? read : 0);
    return buffer;
  }

  ScopedTempDir dir_;
  std::wstring file_ = dir_.Child(L"KTConfig.dat");
};

TEST(SplitStoragePathTest, NamesBetweenSingleBackslashes) {
  using Names = std::vector<std::wstring>;
  struct Case {
    const wchar_t* path;
    Names names;
  };
  // 258 letters plus one backslash make exactly 259 characters, so the cut keeps the first name
  // and its separator and drops "bc"; the remaining trailing backslash is then ignored.
  const std::wstring long_path = std::wstring(258, L'a') + L"\\bc";
  // The string "\\\\" holds two backslashes, and dropping one leading and one trailing leaves no
  // names, while "a\\\\b" keeps the empty name between its two backslashes.
  const Case cases[] = {
      {L"Fennick\\Fennick\\ComCfg", {L"Fennick", L"Fennick", L"ComCfg"}},
      {L"\\Fennick\\ComCfg\\", {L"Fennick", L"ComCfg"}},
      {L"Fennick\\VulRepair\\", {L"Fennick", L"VulRepair"}},
      {L"", {}},
      {L"\\", {}},
      {L"\\\\", {}},
      {L"a\\\\b", {L"a", L"", L"b"}},
      {long_path.c_str(), {std::wstring(258, L'a')}},  // cut at 259 characters: "\b" is gone
  };
  for (const Case& c : cases) EXPECT_EQ(c.names, SplitStoragePath(c.path)) << ::testing::PrintToString(std::wstring(c.path));
  // A null path answers like "": no names.
  EXPECT_TRUE(SplitStoragePath(nullptr).empty());
}

TEST_F(CompoundDocTest, WriteCreatesFileAndStoragesAndReadsBack) {
  ASSERT_EQ(S_OK, Write(L"Fennick\\Fennick\\ComCfg", L"Value", Bytes("hello")));
  EXPECT_EQ(S_OK, IsCompoundFile(file_.c_str()));
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Bytes("hello"), Read(L"Fennick\\Fennick\\ComCfg", L"Value", &hr));
  EXPECT_TRUE(SUCCEEDED(hr));
  // Another value beside it leaves the first alone.
  ASSERT_EQ(S_OK, Write(L"Fennick\\Fennick\\ComCfg", L"Other", Bytes("x")));
  EXPECT_EQ(Bytes("hello"), Read(L"Fennick\\Fennick\\ComCfg", L"Value", &hr));
}

TEST_F(CompoundDocTest, LeadingAndTrailingBackslashNameTheSameStorages) {
  ASSERT_EQ(S_OK, Write(L"\\A\\B\\", L"V", Bytes("same")));
  // All four spellings reduce to the names "A" and "B" once one leading and one trailing backslash
  // are stripped.
  for (const wchar_t* path : {L"A\\B", L"\\A\\B", L"A\\B\\", L"\\A\\B\\"}) {
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Bytes("same"), Read(path, L"V", &hr)) << ::testing::PrintToString(std::wstring(path));
  }
}

TEST_F(CompoundDocTest, ShorterRewriteTruncatesAndEmptyValueLeavesEmptyStream) {
  ASSERT_EQ(S_OK, Write(L"S", L"V", Bytes("a longer first value")));
  ASSERT_EQ(S_OK, Write(L"S", L"V", Bytes("short")));
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Bytes("short"), Read(L"S", L"V", &hr));
  // The empty write after "short" proves the stream is cut to zero bytes rather than left holding
  // old bytes, and reading it still succeeds.
  ASSERT_EQ(S_OK, Write(L"S", L"V", {}));
  EXPECT_TRUE(Read(L"S", L"V", &hr).empty());
  EXPECT_TRUE(SUCCEEDED(hr));
}

TEST_F(CompoundDocTest, TooSmallBufferGivesTheSizeAndReadsNothing) {
  ASSERT_EQ(S_OK, Write(L"S", L"V", Bytes("0123456789")));
  std::vector<uint8_t> buffer(9, 0xEE);
  DWORD read = 0;
  // A 9-byte room for a 10-byte stream gives the size 10 and leaves every 0xEE in place, so a
  // caller can allocate 10 bytes and call again.
  EXPECT_EQ(TYPE_E_BUFFERTOOSMALL, ReadCompoundStream(file_.c_str(), L"S", L"V", buffer.data(), 9, &read));
  EXPECT_EQ(10u, read);
  EXPECT_EQ(std::vector<uint8_t>(9, 0xEE), buffer);
  // No buffer has no room whatever size is claimed.
  read = 0;
  EXPECT_EQ(TYPE_E_BUFFERTOOSMALL, ReadCompoundStream(file_.c_str(), L"S", L"V", nullptr, 100, &read));
  EXPECT_EQ(10u, read);
  // Exactly the stream's size fits.
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Bytes("0123456789"), Read(L"S", L"V", &hr, 10));
}

TEST_F(CompoundDocTest, MissingPiecesFailTheRead) {
  HRESULT hr = S_OK;
  Read(L"S", L"V", &hr);
  EXPECT_TRUE(FAILED(hr)) << "no file";
  ASSERT_EQ(S_OK, Write(L"S", L"V", Bytes("v")));
  Read(L"T", L"V", &hr);
  EXPECT_TRUE(FAILED(hr)) << "no storage";
  Read(L"S", L"W", &hr);
  EXPECT_TRUE(FAILED(hr)) << "no stream";
  // "S\\\\V" splits into "S", "" and "V"; the empty name fails to open even though "S" exists.
  Read(L"S\\\\V", L"V", &hr);
  EXPECT_TRUE(FAILED(hr)) << "empty storage name";
}

TEST_F(CompoundDocTest, MissingArgumentsFailBeforeTouchingTheFile) {
  DWORD count = 0;
  uint8_t byte = 0;
  const wchar_t* file = file_.c_str();
  EXPECT_EQ(E_FAIL, ReadCompoundStream(file, L"S", L"V", &byte, 1, nullptr));
  EXPECT_EQ(E_FAIL, ReadCompoundStream(file, L"S", nullptr, &byte, 1, &count));
  EXPECT_EQ(E_FAIL, ReadCompoundStream(nullptr, L"S", L"V", &byte, 1, &count));
  EXPECT_EQ(E_FAIL, ReadCompoundStream(file, nullptr, L"V", &byte, 1, &count));
  EXPECT_EQ(E_FAIL, WriteCompoundStream(file, L"S", L"V", &byte, 1, nullptr));
  EXPECT_EQ(E_FAIL, WriteCompoundStream(file, L"S", nullptr, &byte, 1, &count));
  EXPECT_EQ(E_FAIL, WriteCompoundStream(nullptr, L"S", L"V", &byte, 1, &count));
  EXPECT_EQ(E_FAIL, WriteCompoundStream(file, nullptr, L"V", &byte, 1, &count));
  // None of the eight calls may create the file, because the argument checks come before any open.
  EXPECT_FALSE(ScopedTempDir::Exists(file_));
}

TEST_F(CompoundDocTest, AFileThatIsNoCompoundFileIsNeverReplaced) {
  ASSERT_TRUE(ScopedTempDir::WriteText(file_, "the user's own text"));
  EXPECT_EQ(S_FALSE, IsCompoundFile(file_.c_str()));
  // The write must fail rather than replace a plain file, and the text check below confirms the
  // file is unchanged.
  EXPECT_TRUE(FAILED(Write(L"S", L"V", Bytes("v"))));
  EXPECT_EQ("the user's own text", ScopedTempDir::ReadText(file_));
}

}  // namespace
