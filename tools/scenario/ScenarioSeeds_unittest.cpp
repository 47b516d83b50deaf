// Whole randomised scenarios against the engine, in the CI shape: a fixed set of seeds, small
// enough for CI, and every seed of that shape that once found a defect (kept as a regression case,
// with the defect it found).

#include "tools/scenario/testing/ScenarioSeedTest.h"

namespace scenario {
namespace {

// A value-parameterised fixture with no members of its own: each instance receives one SeedCase
// through GetParam, and the cases share no state between them.
class ScenarioSeedTest : public ::testing::TestWithParam<SeedCase> {};

// Each case is handed whole to ExpectSeedPasses, so every seed, whether a plain mixed run or a
// kept regression, is judged by the same check.
TEST_P(ScenarioSeedTest, EndsInAgreementWithNothingLost) { ExpectSeedPasses(GetParam()); }

// Each entry gives a seed, the shape that sizes its run, and a line on what it exercises or on the
// defect it once found. The entries above the "Found defects" line are the fixed set. A new
// regression seed goes below that line, with its defect as its text.
const SeedCase kSeeds[] = {
    {1, Shape::kCi, "a mixed run: expiring grants, a sign-out and in"},
    {3, Shape::kCi, "a mixed run"},
    {28, Shape::kCi, "the sync folder moved to the other drive letter and back, a file held open each time"},
    {14, Shape::kCiFull,
     "safe saves with the backup kept and deleted, the sync folder emptied while the engine was stopped"},
    // Found defects, kept.
    {2, Shape::kCi,
     "a synced file renamed twice in a row: the first rename failed for want of its new name, the "
     "second uploaded the file as new, and the server kept both"},
    {7, Shape::kCi,
     "the user's new file at the name the server had just given another file: the watch's report "
     "of the engine's conflict rename renamed the server's file, and the user's never went up"},
    {8, Shape::kCi, "the same with a refused login and a restart"},
    {11, Shape::kCi,
     "a folder the server deleted while it held unsynced files went aside under a conflict name, "
     "and went up empty"},
    {39, Shape::kCi,
     "a commit reply without the file's version: the file was recorded at version 0, its next edit "
     "became a conflict and the server's copy never came back down"},
    {54, Shape::kCi,
     "a folder renamed here while a listing of its old name was queued: the listing's name was "
     "applied, and the two sides renamed the folder to and fro"},
    {58, Shape::kCi, "a file renamed and edited at once: the rename recorded the edited content, which never went up"},
    {31, Shape::kCiFull,
     "a safe save through a temporary file, the sync folder taken away twice under the running engine: "
     "the download of the server's new file while it was away made the folder again, the user's folder "
     "could not come back to its name, and the server lost the files it held"},
    {5026, Shape::kCiFull,
     "the sync folder moved twice with a file held open: the engine, at work in the new folder, "
     "replaced the held file's synced copy with the server's newer content before the scenario "
     "looked for it, which took that for the move losing it"},
    {5257, Shape::kCiFull,
     "the user deleted the only synced file and the sign-out came before the delete went up: "
     "signing in found the folder holding none of what was synced, and the runner ended to ask, "
     "which the scenario took for a crash"},
};

// ValuesIn makes one test per entry of kSeeds. GoogleTest needs each generated name to be unique
// and made only of letters, digits and underscores, so SeedTestName must give every entry a name
// that is distinct and valid in that way.
INSTANTIATE_TEST_SUITE_P(Seeds, ScenarioSeedTest, ::testing::ValuesIn(kSeeds), SeedTestName);

}  // namespace
}  // namespace scenario
