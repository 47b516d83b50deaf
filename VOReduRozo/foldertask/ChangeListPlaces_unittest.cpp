/*
 * Tests Find against a fake remote. Its GetDirList records each asked folder id in asked_, fails
 * with 255 for any id in failing_, and otherwise returns held_[id]. The fixture builds a change of
 * folders 10, 20 and 30. Folder 30's own entry names 20 as its parent, and 20's listing holds both
 * file 100 and folder 30.
 */
#include "VOReduRozo/foldertask/ChangeListPlaces.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "VOReduRozo/testing/FakeRemote.h"
#include "VOReduRozo/testing/ServerEntries.h"

namespace {

using Place = ChangeListPlaces::Place;

// A change of three folders: 10 (a file 100 left it), 20 (made for the move: holds the file 100
// and the folder 30), and 30, the moved folder, whose own entry names 20 as its parent.
class ChangeListPlacesTest : public ::testing::Test {
 protected:
  ChangeListPlacesTest()
      : places_({ServerFolderEntry(10, 1, L"Projects", 7), ServerFolderEntry(20, 1, L"Archive", 8),
                 ServerFolderEntry(30, 20, L"Video", 8)}) {
    remote_.getDirList = [this](const DiskNetWork::CGetListReq& request, DiskNetWork::CGetListResp& listing) {
      asked_.push_back(request.dir_id);
      // A non-zero return leaves the folder unlisted in Find, so the next Find asks for it again.
      if (failing_.count(request.dir_id)) return uint8_t{255};
      listing.status = 0;
      for (const auto& held : held_[request.dir_id]) listing.entries.push_back(held);
      return uint8_t{0};
    };
    held_[10] = {ServerFileEntry(101, L"stays.txt", "s", 7, 10)};
    held_[20] = {ServerFileEntry(100, L"clip.txt", "c", 8, 20), ServerFolderEntry(30, 20, L"Video", 8)};
    held_[30] = {ServerFileEntry(102, L"a.txt", "a", 8, 30)};
  }

  FakeRemote remote_;
  ChangeListPlaces places_;
  std::map<uint32_t, std::vector<DiskNetWork::CFileResultSet>> held_;
  std::set<uint32_t> failing_;
  std::vector<uint32_t> asked_;
};

TEST_F(ChangeListPlacesTest, TellsAMoveFromADeleteAndListsEachFolderOnce) {
  const struct {
    const char* what;
    uint32_t id;
    bool folder;
    uint32_t left;
    Place place;
  } cases[] = {
      {"a folder the change names under another parent", 30, true, 10, Place::kElsewhere},
      {"a file another folder of the change holds", 100, false, 10, Place::kElsewhere},
      {"a file no folder of the change holds", 103, false, 10, Place::kGone},
      {"a folder no folder of the change holds", 40, true, 10, Place::kGone},
      {"a file its own folder holds again", 101, false, 10, Place::kUnknown},
  };
  // The cases share one places_ and run in order. Case 1 returns at the entry check, since 30's
  // parent is 20, not 10, and nothing is listed. Case 2 lists 10, 20 and 30 and finds 100 held by
  // 20. Ids 103 and 40 miss holder_ with every listing done, so they are kGone. Id 101 is held by
  // 10, which equals left, so it is kUnknown.
  for (const auto& c : cases) EXPECT_EQ(c.place, places_.Find(remote_, c.id, c.folder, c.left)) << c.what;
  // The moved folder was found by its entry, the rest through one listing of each folder.
  EXPECT_EQ((std::vector<uint32_t>{10, 20, 30}), asked_);
}

TEST_F(ChangeListPlacesTest, AFailedListingDeletesNothingAndIsAskedAgain) {
  failing_ = {20};
  // This call lists 10, then 20 (fails), then 30. Id 100 is not in holder_ and complete is false,
  // so the result is kUnknown.
  EXPECT_EQ(Place::kUnknown, places_.Find(remote_, 100, false, 10)) << "the folder that holds it did not answer";
  EXPECT_EQ(Place::kUnknown, places_.Find(remote_, 103, false, 10)) << "gone, unless the silent folder holds it";
  // Id 102 is held by 30, which is not 10, so the answer needs no listing of 20; that listing was
  // still asked for again and failed.
  EXPECT_EQ(Place::kElsewhere, places_.Find(remote_, 102, false, 10)) << "found in a folder that answered";
  failing_.clear();
  EXPECT_EQ(Place::kElsewhere, places_.Find(remote_, 100, false, 10));
  EXPECT_EQ(Place::kGone, places_.Find(remote_, 103, false, 10));
  // Trace: the first call asks 10, 20 and 30. The next two calls each ask 20, which fails. The
  // fourth call asks 20, which succeeds. The fifth call asks nothing.
  EXPECT_EQ((std::vector<uint32_t>{10, 20, 30, 20, 20, 20}), asked_) << "each look asks the silent folder again";
}

}  // namespace
