/*
 * Table-driven tests of MergeFileChanges, plus one disk test of ListEntriesOnDisk. Each case
 * writes a batch and its expected result as short text records. Parse turns the batch into
 * records, and the case's directory map serves as both the folder lister and the directory check.
 * Show turns the merged records back into text, so a failure prints both lists in the same short
 * form. The disk test builds a tree in a temporary folder and checks the set of listed entries and
 * that each folder comes before what it holds.
 */
#include "VOReduRozo/watching/FileChangeMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"

namespace {

// Records written short: "A path", "M path", "R path", "N old>new" (rename), "V old>new" (move).
FileChangeRecord Parse(const std::wstring& text) {
  // The letters map one to one onto the FileChangeType values; at() throws std::out_of_range for
  // any other first letter.
  static const std::map<wchar_t, uint32_t> kTypes = {{L'A', kFileChangeAdded},   {L'M', kFileChangeModified},
                                                     {L'R', kFileChangeRemoved}, {L'N', kFileChangeRenamed},
                                                     {L'V', kFileChangeMoved}};
  FileChangeRecord record;
  record.type = kTypes.at(text[0]);
  // Skips the letter and the space after it, so "N S\a.txt>S\b.txt" leaves "S\a.txt>S\b.txt".
  const std::wstring paths = text.substr(2);
  const size_t arrow = paths.find(L'>');
  // With no '>', arrow is npos and substr takes the whole rest as the path; with one, the example
  // gives path "S\a.txt" and secondPath "S\b.txt".
  record.path = paths.substr(0, arrow);
  if (arrow != std::wstring::npos) record.secondPath = paths.substr(arrow + 1);
  return record;
}

std::wstring Show(const FileChangeRecord& record) {
  // Indexed by the type's numeric value, so the letters follow the enum order Added, Modified,
  // Removed, Renamed, Moved.
  static const wchar_t kLetters[] = L"AMRNV";
  std::wstring text = std::wstring(1, kLetters[record.type]) + L" " + record.path;
  // The arrow part appears only when secondPath is set, so Show gives back the text Parse read for
  // every record in the table.
  if (!record.secondPath.empty()) text += L">" + record.secondPath;
  return text;
}

struct MergeCase {
  const char* name;
  std::vector<std::wstring> batch;
  // The keys are the paths the fake is_directory reports as folders; the values are what the fake
  // lister returns, listed folder first as the real lister does.
  std::map<std::wstring, std::vector<std::wstring>> directories;  // what lies below each directory
  std::vector<std::wstring> merged;
};

// Each batch is in arrival order, and each expected list is in output order, because the merge
// keeps that order.
const MergeCase kMergeCases[] = {
    {"CreateThenWriteIsOneAdd", {L"A S\\f.txt", L"M S\\f.txt", L"M S\\f.txt"}, {}, {L"A S\\f.txt"}},
    {"RepeatedWritesAreOneModification", {L"M S\\f.txt", L"M S\\f.txt"}, {}, {L"M S\\f.txt"}},
    {"SameNameInOtherFolderIsAMove", {L"R S\\a\\x.txt", L"A S\\b\\x.txt"}, {}, {L"V S\\a\\x.txt>S\\b\\x.txt"}},
    {"MoveTakesTheEarliestRemovalOfThatName",
     {L"R S\\a\\x.txt", L"R S\\b\\x.txt", L"A S\\c\\x.txt"},
     {},
     {L"R S\\b\\x.txt", L"V S\\a\\x.txt>S\\c\\x.txt"}},
    {"AddOfAnotherNameIsNoMove", {L"R S\\a\\x.txt", L"A S\\b\\y.txt"}, {}, {L"R S\\a\\x.txt", L"A S\\b\\y.txt"}},
    {"RemoveThenAddOfTheSamePathIsAModification",
     {L"R S\\f.txt", L"A S\\f.txt", L"M S\\f.txt"},
     {},
     {L"M S\\f.txt"}},
    {"NewFileRemovedAndWrittenAgainStaysAnAdd",
     {L"A S\\f.txt", L"R S\\f.txt", L"A S\\f.txt"},
     {},
     {L"A S\\f.txt"}},
    {"PathsCompareIgnoringCase", {L"A S\\F.txt", L"M s\\f.TXT"}, {}, {L"A S\\F.txt"}},
    {"RemovalAloneStays", {L"R S\\f.txt"}, {}, {L"R S\\f.txt"}},
    {"RenamePassesThrough", {L"N S\\a.txt>S\\b.txt", L"M S\\b.txt"}, {}, {L"N S\\a.txt>S\\b.txt", L"M S\\b.txt"}},
    {"CopiedFolderBringsItsEntriesOnce",
     {L"A S\\d", L"A S\\d\\f1", L"M S\\d\\f1", L"A S\\d\\sub", L"A S\\d\\sub\\f2"},
     {{L"S\\d", {L"S\\d\\f1", L"S\\d\\sub", L"S\\d\\sub\\f2"}}},
     {L"A S\\d", L"A S\\d\\f1", L"A S\\d\\sub", L"A S\\d\\sub\\f2"}},
    {"FolderMovedInBringsItsFoldersAndFiles",
     {L"A S\\d"},
     {{L"S\\d", {L"S\\d\\f1", L"S\\d\\empty", L"S\\d\\sub", L"S\\d\\sub\\f2"}}},
     {L"A S\\d", L"A S\\d\\f1", L"A S\\d\\empty", L"A S\\d\\sub", L"A S\\d\\sub\\f2"}},
    // A subfolder found again where it was removed stays: its removal goes.
    {"FolderReplacedInPlaceKeepsItsSubfolder",
     {L"R S\\d\\sub", L"R S\\d", L"A S\\d"},
     {{L"S\\d", {L"S\\d\\sub"}}},
     {L"M S\\d", L"M S\\d\\sub"}},
    {"FolderFilesAreNoRemovedFilesNewPlace",
     {L"R S\\a\\f1", L"A S\\d"},
     {{L"S\\d", {L"S\\d\\f1"}}},
     {L"R S\\a\\f1", L"A S\\d", L"A S\\d\\f1"}},
    {"FolderReplacedInPlaceKeepsItsFilesAsModifications",
     {L"R S\\d\\f1", L"R S\\d\\old", L"R S\\d", L"A S\\d"},
     {{L"S\\d", {L"S\\d\\f1", L"S\\d\\new"}}},
     {L"R S\\d\\old", L"M S\\d", L"M S\\d\\f1", L"A S\\d\\new"}},
    {"FolderMovedWithinIsOneMove", {L"R S\\a\\d", L"A S\\b\\d"}, {{L"S\\b\\d", {L"S\\b\\d\\f1"}}}, {L"V S\\a\\d>S\\b\\d"}},
    // Safe saves: the file keeps its place and takes the new content.
    {"SafeSaveWithTheBackupDeletedIsAModification",
     {L"A S\\~WRD0000.tmp", L"M S\\~WRD0000.tmp", L"N S\\doc.docx>S\\~WRL0001.tmp",
      L"N S\\~WRD0000.tmp>S\\doc.docx", L"R S\\~WRL0001.tmp"},
     {},
     {L"M S\\doc.docx"}},
    {"SafeSaveWithTheBackupKeptIsAModificationAndANewBackup",
     {L"A S\\doc.txt.tmp", L"M S\\doc.txt.tmp", L"N S\\doc.txt>S\\doc.txt~", L"N S\\doc.txt.tmp>S\\doc.txt"},
     {},
     {L"A S\\doc.txt~", L"M S\\doc.txt"}},
    {"TemporaryRenamedOverTheRemovedFileIsAModification",
     {L"A S\\doc.tmp", L"M S\\doc.tmp", L"R S\\doc.txt", L"N S\\doc.tmp>S\\doc.txt"},
     {},
     {L"M S\\doc.txt"}},
    {"NewContentWrittenAtTheNameOfTheRenamedFileIsAModification",
     {L"N S\\doc.txt>S\\doc.bak", L"A S\\doc.txt", L"M S\\doc.txt", L"R S\\doc.bak"},
     {},
     {L"M S\\doc.txt"}},
    // The temporary file was reported in an earlier pass and may be on the server.
    {"SafeSaveOfATemporaryFileFromAnEarlierPassRemovesIt",
     {L"N S\\doc.txt>S\\b.tmp", L"N S\\t.tmp>S\\doc.txt", L"R S\\b.tmp"},
     {},
     {L"R S\\t.tmp", L"M S\\doc.txt"}},
    {"FolderRenamedAwayAndReplacedStaysTwoRenames",
     {L"N S\\d>S\\old", L"N S\\t>S\\d"},
     {{L"S\\d", {L"S\\d\\f1"}}, {L"S\\old", {L"S\\old\\f1"}}},
     {L"N S\\d>S\\old", L"N S\\t>S\\d"}},
    {"RenameToAFreeNameAfterARenameAwayIsNoSafeSave",
     {L"N S\\a.txt>S\\b.txt", L"N S\\c.txt>S\\d.txt"},
     {},
     {L"N S\\a.txt>S\\b.txt", L"N S\\c.txt>S\\d.txt"}},
    // The watch's rename of an entry into another folder, under a new name or not, stays one move.
    {"MoveUnderANewNamePassesThrough", {L"V S\\a\\d>S\\b\\e"}, {{L"S\\b\\e", {L"S\\b\\e\\f1"}}}, {L"V S\\a\\d>S\\b\\e"}},
    {"MoveOntoAPathRemovedBeforeIsItsNewContent",
     {L"R S\\b\\f.txt", L"V S\\a\\f.tmp>S\\b\\f.txt"},
     {},
     {L"R S\\a\\f.tmp", L"M S\\b\\f.txt"}},
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTable, Merges) {
  const MergeCase& c = GetParam();
  std::vector<FileChangeRecord> batch;
  for (const std::wstring& text : c.batch) batch.push_back(Parse(text));
  // A path that is not a key lists nothing, which is what the header requires of ListEntriesUnder
  // for a non-directory.
  const ListEntriesUnder list_entries = [&c](const std::wstring& path) {
    auto it = c.directories.find(path);
    return it == c.directories.end() ? std::vector<std::wstring>() : it->second;
  };
  // Only map keys are directories, so the safe-save cases on plain files are never taken for
  // folders.
  const IsDirectoryNow is_directory = [&c](const std::wstring& path) { return c.directories.count(path) != 0; };
  std::vector<std::wstring> merged;
  for (const FileChangeRecord& record : MergeFileChanges(batch, list_entries, is_directory)) {
    merged.push_back(Show(record));
  }
  // Comparing text lists checks order and count, not only which records are present.
  EXPECT_EQ(c.merged, merged);
}

// The case name becomes the test name, so each name must be unique and a valid gtest name.
INSTANTIATE_TEST_SUITE_P(FileChangeMerge, MergeTable, ::testing::ValuesIn(kMergeCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(FileChangeMergeTest, ListEntriesOnDiskFindsEntriesAtEveryDepthFoldersFirstAndNothingForAFile) {
  ScopedTempDir dir;
  // An empty folder, and a folder holding only a folder: neither brings a file with it.
  for (const wchar_t* folder : {L"empty", L"sub", L"sub\\deeper", L"sub\\deeper\\deepest"}) {
    // Parents come before their children in the list, because CreateDirectoryW does not create
    // missing parents.
    ASSERT_TRUE(CreateDirectoryW(dir.Child(folder).c_str(), nullptr));
  }
  ASSERT_TRUE(ScopedTempDir::WriteText(dir.Child(L"a.txt"), "a"));
  ASSERT_TRUE(ScopedTempDir::WriteText(dir.Child(L"sub\\b.txt"), "b"));
  // Entries come back as full paths, which is why they are compared with dir.Child paths.
  const std::vector<std::wstring> entries = ListEntriesOnDisk(dir.path());
  std::vector<std::wstring> sorted = entries;
  // Sorting a copy checks which entries were found regardless of order; the unsorted entries are
  // kept for the order checks below.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ((std::vector<std::wstring>{dir.Child(L"a.txt"), dir.Child(L"empty"), dir.Child(L"sub"),
                                       dir.Child(L"sub\\b.txt"), dir.Child(L"sub\\deeper"),
                                       dir.Child(L"sub\\deeper\\deepest")}),
            sorted);
  // Each folder before what it holds.
  const auto at = [&entries](const std::wstring& path) { return std::find(entries.begin(), entries.end(), path); };
  // The comparison is between iterator positions. An entry that was not found gives end(), which
  // would fail the earlier set comparison first.
  EXPECT_LT(at(dir.Child(L"sub")), at(dir.Child(L"sub\\b.txt")));
  EXPECT_LT(at(dir.Child(L"sub")), at(dir.Child(L"sub\\deeper")));
  EXPECT_LT(at(dir.Child(L"sub\\deeper")), at(dir.Child(L"sub\\deeper\\deepest")));
  // A file is not a directory, so it lists nothing.
  EXPECT_TRUE(ListEntriesOnDisk(dir.Child(L"a.txt")).empty());
  // A path that does not exist also lists nothing, rather than failing.
  EXPECT_TRUE(ListEntriesOnDisk(dir.Child(L"missing")).empty());
}

}  // namespace
