/*
 * Tests each file helper against real files in a scratch directory owned by ScopedTempDir, through
 * fixture helpers that build child paths and read or write text. Alongside the normal cases, the
 * tests cover absent items, paths of MAX_PATH characters or more that still resolve to real items,
 * reads at block boundaries, and moves into the source's own subtree. The bus-type test swaps the
 * volume query for a fake driven by a global value and restores the system query at its end.
 */
#include "Util/FileUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"

namespace {

class FileUtilTest : public ::testing::Test {
 protected:
  FilePath Path(const std::wstring& relative) const { return FilePath(dir_.Child(relative)); }
  void Write(const std::wstring& relative, const std::string& text) {
    ASSERT_TRUE(ScopedTempDir::WriteText(dir_.Child(relative), text));
  }
  void MakeDir(const std::wstring& relative) { ASSERT_TRUE(CreateDirectoryW(dir_.Child(relative).c_str(), nullptr)); }
  bool Exists(const std::wstring& relative) const { return ScopedTempDir::Exists(dir_.Child(relative)); }
  std::string Read(const std::wstring& relative) const { return ScopedTempDir::ReadText(dir_.Child(relative)); }

  // A path of at least MAX_PATH characters that the system would resolve to `relative`.
  std::wstring LongAlias(const std::wstring& relative) const {
    std::wstring alias = dir_.Child(relative);
    while (alias.size() < MAX_PATH) alias += L"\\.";
    return alias;
  }

  ScopedTempDir dir_;
};

TEST_F(FileUtilTest, DeletePathRemovesFilesAndTreesAndAcceptsWhatIsGone) {
  Write(L"file", "x");
  MakeDir(L"empty");
  MakeDir(L"tree");
  MakeDir(L"tree\\sub");
  Write(L"tree\\sub\\f", "y");

  EXPECT_TRUE(DeletePath(Path(L"file"), false));
  EXPECT_FALSE(Exists(L"file"));
  EXPECT_TRUE(DeletePath(Path(L"empty"), false));
  EXPECT_FALSE(Exists(L"empty"));
  EXPECT_TRUE(DeletePath(Path(L"tree"), true));
  EXPECT_FALSE(Exists(L"tree"));

  // A path that never existed counts as deleted under both modes and through the SDDeleteFile
  // wrapper.
  EXPECT_TRUE(DeletePath(Path(L"never-there"), false));
  EXPECT_TRUE(DeletePath(Path(L"never-there"), true));
  EXPECT_TRUE(SDDeleteFile(Path(L"never-there")));
}

TEST_F(FileUtilTest, NonRecursiveDeleteLeavesAFolderWithContents) {
  MakeDir(L"full");
  MakeDir(L"full\\inner");
  Write(L"full\\inner\\f", "keep");
  // The non-recursive delete tries only RemoveDirectoryW on a folder, which fails when it is not
  // empty, so the content below survives.
  EXPECT_FALSE(DeletePath(Path(L"full"), false));
  EXPECT_EQ("keep", Read(L"full\\inner\\f"));
}

// Paths of MAX_PATH characters or more fail before anything is touched, even when the system
// would have resolved them to an existing item.
TEST_F(FileUtilTest, OverlongPathsFailWithoutTouchingTheDisk) {
  Write(L"victim", "data");
  MakeDir(L"victim-dir");
  Write(L"victim-dir\\f", "data");
  // Every call below is refused by the length check, so the original file and folder keep their
  // data and no copy appears.
  EXPECT_FALSE(DeletePath(FilePath(LongAlias(L"victim")), false));
  EXPECT_FALSE(DeletePath(FilePath(LongAlias(L"victim-dir")), true));
  EXPECT_FALSE(FileDeleteWithShell(FilePath(LongAlias(L"victim-dir"))));
  EXPECT_FALSE(FileCopyWithShell(FilePath(LongAlias(L"victim")), Path(L"copy")));
  EXPECT_FALSE(FileMoveWithShell(Path(L"victim"), FilePath(LongAlias(L"victim-dir"))));
  EXPECT_EQ("data", Read(L"victim"));
  EXPECT_EQ("data", Read(L"victim-dir\\f"));
  EXPECT_FALSE(Exists(L"copy"));
}

TEST_F(FileUtilTest, ShellCopyMoveAndDelete) {
  MakeDir(L"src");
  Write(L"src\\a", "1");
  MakeDir(L"src\\sub");
  Write(L"src\\sub\\b", "2");

  // A folder source copied to a new name brings its whole tree along.
  EXPECT_TRUE(FileCopyWithShell(Path(L"src"), Path(L"copy")));
  EXPECT_EQ("1", Read(L"copy\\a"));
  EXPECT_EQ("2", Read(L"copy\\sub\\b"));

  EXPECT_TRUE(FileMoveWithShell(Path(L"copy"), Path(L"moved")));
  EXPECT_FALSE(Exists(L"copy"));
  EXPECT_EQ("2", Read(L"moved\\sub\\b"));

  EXPECT_TRUE(FileDeleteWithShell(Path(L"moved")));
  EXPECT_FALSE(Exists(L"moved"));
  // A missing source fails the shell copy rather than creating the target.
  EXPECT_FALSE(FileCopyWithShell(Path(L"missing"), Path(L"x")));
}

TEST_F(FileUtilTest, CopyPathRecursiveOrFilesOnly) {
  MakeDir(L"src");
  Write(L"src\\a", "1");
  MakeDir(L"src\\sub");
  Write(L"src\\sub\\b", "2");
  MakeDir(L"deep");
  MakeDir(L"flat");

  // The wildcard copies the contents into an existing folder; the recursive copy includes sub,
  // while the files-only copy skips it.
  EXPECT_TRUE(CopyPath(Path(L"src\\*"), Path(L"deep"), true));
  EXPECT_EQ("2", Read(L"deep\\sub\\b"));
  EXPECT_TRUE(CopyPath(Path(L"src\\*"), Path(L"flat"), false));
  EXPECT_EQ("1", Read(L"flat\\a"));
  EXPECT_FALSE(Exists(L"flat\\sub"));
}

TEST_F(FileUtilTest, PlainMoveCopyAndMovePath) {
  Write(L"a", "A");
  Write(L"b", "B");
  // With fail_if_exists set, an existing target makes the copy fail and keeps its text B.
  EXPECT_FALSE(CopyFileSimple(Path(L"a"), Path(L"b"), true));
  EXPECT_EQ("B", Read(L"b"));
  EXPECT_TRUE(CopyFileSimple(Path(L"a"), Path(L"b"), false));
  EXPECT_EQ("A", Read(L"b"));

  EXPECT_TRUE(MoveFileSimple(Path(L"b"), Path(L"c")));
  EXPECT_FALSE(Exists(L"b"));

  Write(L"d", "D");
  EXPECT_TRUE(MovePath(Path(L"d"), Path(L"c")));  // replaces
  EXPECT_EQ("D", Read(L"c"));
  EXPECT_FALSE(Exists(L"d"));

  MakeDir(L"folder");
  Write(L"folder\\f", "F");
  EXPECT_TRUE(MovePath(Path(L"folder"), Path(L"folder2")));
  EXPECT_EQ("F", Read(L"folder2\\f"));
  // A missing source fails MoveFileExW and is not a folder, so no copy-and-delete is attempted.
  EXPECT_FALSE(MovePath(Path(L"nothing"), Path(L"x")));
}

TEST_F(FileUtilTest, CopyThenDeleteKeepsTheSourceWhenTheCopyFails) {
  MakeDir(L"src");
  Write(L"src\\f", "F");
  EXPECT_TRUE(CopyThenDelete(Path(L"src"), Path(L"dst")));
  EXPECT_EQ("F", Read(L"dst\\f"));
  EXPECT_FALSE(Exists(L"src"));

  MakeDir(L"src2");
  Write(L"src2\\f", "F");
  // The overlong destination makes the copy fail first, so the source must still hold its file.
  EXPECT_FALSE(CopyThenDelete(Path(L"src2"), FilePath(LongAlias(L"dst2"))));
  EXPECT_EQ("F", Read(L"src2\\f"));
}

TEST_F(FileUtilTest, CreateDirectoryTree) {
  MakeDir(L"a");
  // An existing folder counts as success, and a trailing separator is stripped before the folders
  // are created.
  EXPECT_TRUE(CreateDirectoryTree(Path(L"a")));
  EXPECT_TRUE(CreateDirectoryTree(Path(L"a\\b\\c")));
  EXPECT_TRUE(ScopedTempDir::IsDirectory(dir_.Child(L"a\\b\\c")));
  EXPECT_TRUE(CreateDirectoryTree(Path(L"x\\y\\z\\")));
  EXPECT_TRUE(ScopedTempDir::IsDirectory(dir_.Child(L"x\\y\\z")));

  Write(L"file", "f");
  EXPECT_FALSE(CreateDirectoryTree(Path(L"file")));
  // Fails because the parent that would need to exist is a file.
  EXPECT_FALSE(CreateDirectoryTree(Path(L"file\\sub")));
}

TEST_F(FileUtilTest, ExistenceSizeAndTimes) {
  Write(L"f", "12345");
  MakeDir(L"d");
  EXPECT_TRUE(PathExists(Path(L"f")));
  EXPECT_TRUE(PathExists(Path(L"d")));
  EXPECT_FALSE(PathExists(Path(L"n")));
  EXPECT_FALSE(DirectoryExists(Path(L"f")));
  EXPECT_TRUE(DirectoryExists(Path(L"d")));
  EXPECT_FALSE(DirectoryExists(Path(L"n")));
  EXPECT_TRUE(RegularFileExists(Path(L"f")));
  EXPECT_FALSE(RegularFileExists(Path(L"d")));
  EXPECT_FALSE(RegularFileExists(Path(L"n")));

  uint64_t size = 0;
  EXPECT_TRUE(GetFileSize64(Path(L"f"), &size));
  EXPECT_EQ(5u, size);
  EXPECT_FALSE(GetFileSize64(Path(L"n"), &size));

  // Sets a known last-write time so GetFileTimes can be checked exactly; the handle is closed
  // before reading back.
  HANDLE h = CreateFileW(dir_.Child(L"f").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  const uint64_t stamp = 132000000000000000ull;
  FILETIME t = {DWORD(stamp & 0xFFFFFFFF), DWORD(stamp >> 32)};
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
  CloseHandle(h);
  uint64_t creation = 0, access = 0, write = 0;
  EXPECT_TRUE(GetFileTimes(Path(L"f"), &creation, &access, &write));
  EXPECT_EQ(stamp, write);
  EXPECT_NE(0u, creation);
  // Folders work too, and any output pointer may be null.
  EXPECT_TRUE(GetFileTimes(Path(L"d"), &creation, nullptr, &write));
  EXPECT_FALSE(GetFileTimes(Path(L"n"), &creation, &access, &write));
}

TEST_F(FileUtilTest, IsDotDotName) {
  EXPECT_TRUE(IsDotDotName(FilePath(L"C:\\a\\..")));
  EXPECT_TRUE(IsDotDotName(FilePath(L"..")));
  EXPECT_FALSE(IsDotDotName(FilePath(L"C:\\a\\.")));
  EXPECT_FALSE(IsDotDotName(FilePath(L"C:\\a\\..b")));
}

// Files are read in blocks of 2056 bytes: a difference on either side of a block boundary, or
// in a short last block, must be seen.
TEST_F(FileUtilTest, ContentsEqualAtBlockBoundaries) {
  // 2056 times 3 plus 17 gives 6185 bytes: three full blocks and a short fourth one of 17.
  std::vector<uint8_t> base(2056 * 3 + 17);
  for (size_t i = 0; i < base.size(); ++i) base[i] = uint8_t(i * 31 + 7);
  ASSERT_TRUE(ScopedTempDir::WriteFile(dir_.Child(L"base"), base));
  ASSERT_TRUE(ScopedTempDir::WriteFile(dir_.Child(L"same"), base));
  EXPECT_TRUE(ContentsEqual(Path(L"base"), Path(L"same")));

  // The first and last bytes, and the bytes on both sides of the first and second block
  // boundaries.
  const size_t positions[] = {0, 2055, 2056, 2057, 4111, 4112, base.size() - 1};
  for (size_t at : positions) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> changed = base;
    changed[at] ^= 0x01;
    ASSERT_TRUE(ScopedTempDir::WriteFile(dir_.Child(L"changed"), changed));
    EXPECT_FALSE(ContentsEqual(Path(L"base"), Path(L"changed")));
  }
  std::vector<uint8_t> longer = base;
  longer.push_back(0);
  ASSERT_TRUE(ScopedTempDir::WriteFile(dir_.Child(L"longer"), longer));
  // One extra byte is caught by the size check before any read.
  EXPECT_FALSE(ContentsEqual(Path(L"base"), Path(L"longer")));
  EXPECT_FALSE(ContentsEqual(Path(L"base"), Path(L"missing")));

  // Two empty files are equal, because the first reads return 0 bytes.
  ASSERT_TRUE(ScopedTempDir::WriteFile(dir_.Child(L"e1"), {}));
  ASSERT_TRUE(ScopedTempDir::WriteFile(dir_.Child(L"e2"), {}));
  EXPECT_TRUE(ContentsEqual(Path(L"e1"), Path(L"e2")));
}

TEST_F(FileUtilTest, MoveFolderRefusesToMoveIntoItself) {
  MakeDir(L"src");
  MakeDir(L"src\\inner");
  Write(L"src\\inner\\f", "F");
  EXPECT_EQ(kMoveFolderRefused, MoveFolder(Path(L"src\\inner\\dest"), Path(L"src")));
  // Refused even though the destination differs in case from the source.
  EXPECT_EQ(kMoveFolderRefused, MoveFolder(Path(L"SRC\\inner"), Path(L"src")));
  EXPECT_EQ(kMoveFolderRefused, MoveFolder(Path(L"src"), Path(L"src")));
  EXPECT_EQ(kMoveFolderRefused, MoveFolder(Path(L"dest"), Path(L"missing")));
  EXPECT_EQ("F", Read(L"src\\inner\\f"));
  EXPECT_FALSE(Exists(L"src\\inner\\dest"));
  EXPECT_FALSE(Exists(L"dest"));
}

TEST_F(FileUtilTest, MoveFolderOnTheSameDrive) {
  MakeDir(L"src");
  Write(L"src\\f", "F");
  EXPECT_EQ(kMoveFolderMoved, MoveFolder(Path(L"dest"), Path(L"src")));
  EXPECT_EQ("F", Read(L"dest\\f"));
  EXPECT_FALSE(Exists(L"src"));
}

// Wine maps the Unix root as drive Z:, which gives a second drive to move across.
TEST_F(FileUtilTest, MoveFolderAcrossDrivesCopiesThenDeletes) {
  ASSERT_TRUE(IsDriveLetterPath(dir_.path()));
  // Skipped when the temp folder is already on Z: or when Z:\tmp is absent.
  if (towupper(dir_.path()[0]) == L'Z' || !ScopedTempDir::IsDirectory(L"Z:\\tmp")) {
    GTEST_SKIP() << "no second drive";
  }
  // The process id keeps concurrent test runs from sharing a destination.
  const std::wstring dest = L"Z:\\tmp\\lumo_move_" + std::to_wstring(GetCurrentProcessId());
  MakeDir(L"src");
  Write(L"src\\f", "F");
  EXPECT_EQ(kMoveFolderMoved, MoveFolder(FilePath(dest), Path(L"src")));
  EXPECT_EQ("F", ScopedTempDir::ReadText(dest + L"\\f"));
  EXPECT_FALSE(Exists(L"src"));
  // Cleans up the folder this test created on the other drive.
  EXPECT_TRUE(DeletePath(FilePath(dest), true));
}

int FakeBusType = 0;
bool FakeBusQuery(wchar_t, int* bus_type) {
  // A negative value makes the fake query fail, which stands for a volume that cannot be asked.
  if (FakeBusType < 0) return false;
  *bus_type = FakeBusType;
  return true;
}

TEST(IsUsbDriveTest, ReadsTheBusTypeOfTheVolume) {
  SetStorageBusTypeQueryForTesting(&FakeBusQuery);
  struct Case {
    int bus_type;
    bool ok;
    bool usb;
    bool known_off_usb;  // a volume whose bus cannot be asked may be on USB
  };
  const Case cases[] = {
      {7, true, true, false}, {11, true, false, true}, {1, true, false, true}, {-1, false, false, false}};
  for (const auto& c : cases) {
    FakeBusType = c.bus_type;
    bool usb = false;
    EXPECT_EQ(c.ok, IsUsbDrive(L'E', &usb)) << c.bus_type;
    // On failure usb keeps its starting value of false, because IsUsbDrive writes it only on
    // success.
    EXPECT_EQ(c.usb, usb) << c.bus_type;
    EXPECT_EQ(c.known_off_usb, IsDriveKnownOffUsb(L'E')) << c.bus_type;
  }
  FakeBusType = 7;
  bool usb = false;
  // The letter check rejects the digit 1 before any query, even with the fake set to report USB.
  EXPECT_FALSE(IsUsbDrive(L'1', &usb));
  EXPECT_FALSE(usb);
  // Null restores the system query so later tests get the real behaviour.
  SetStorageBusTypeQueryForTesting(nullptr);
}

}  // namespace
