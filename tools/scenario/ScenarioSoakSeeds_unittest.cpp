// Whole randomised scenarios against the engine, in the soak's shape: every seed of the by-hand
// soak that once found a defect, kept as a regression case with the defect it found. A program of
// its own, so CTest runs it beside the CI-shape seeds.

#include "tools/scenario/testing/ScenarioSeedTest.h"

namespace scenario {
namespace {

class ScenarioSoakSeedTest : public ::testing::TestWithParam<SeedCase> {};

TEST_P(ScenarioSoakSeedTest, EndsInAgreementWithNothingLost) { ExpectSeedPasses(GetParam()); }

// A seed whose defect arose early in its steps runs only as far as the steps the defect needs
// and a few more (the last number); its first steps are the same as its whole run's
// (`LumoScenario.exe --print` lists them). The others need their last rounds and run whole.
//
// CTest runs the cases in six shards, the case at place i in shard i mod 6: the order spreads
// the longest seeds (2218, 170, 163, 622, 468, 1083: about 30 s each on a busy machine) over
// the shards, so each takes about as long (75-85 s, against 50-115 s in the seeds' order). A new
// seed goes at the end, into one of the shards that hold three.
const SeedCase kSeeds[] = {
    {2218, Shape::kSoak,
     "the pause reached the start-up change list's listing of the root while it ran; the listing "
     "failed and left the queue, so the continue missed it, and the change list's re-run of it "
     "came back still paused: the file thread waited on it, and no later change on either side "
     "was synced until sign-out"},
    {622, Shape::kSoak,
     "a synced file that the server renamed and gave a new content before the engine saw either "
     "change: the new content came down to the new name and the record followed it, while the old "
     "copy stayed under the old name with no record"},
    {468, Shape::kSoak,
     "a file read while it was still being written went up half-written; the write kept the "
     "last-write time it set when it began, so the change the watch reported next counted as "
     "sent already: the whole content never went up and both sides kept a content nobody wrote"},
    {170, Shape::kSoak, "the same as seed 153"},
    {163, Shape::kSoak, "the same as seed 153"},
    {1083, Shape::kSoak,
     "Wine's watch went blind to a folder the server made just after the engine removed a folder "
     "renamed under the watch: a new file moved into it showed only as gone from where it was, "
     "and a folder made in it later showed as nothing; both stayed here without records"},
    {233, Shape::kSoak, "the same as seed 153"},
    {3008, Shape::kSoakFull,
     "the sync folder moved to the other drive letter, a file held open: on Z: the folder lay "
     "under the Wine prefix, where no path has short names, and every download failed from then "
     "on (the scenario's folder on the other drive now lies beside the prefix)", 49},
    {1143, Shape::kSoak,
     "a synced file renamed twice in a row while the server failed the first rename: its re-run "
     "came behind the second rename, which found no record at the middle name and sent the file "
     "up as new, and the re-run then renamed the server's file and its record to the middle name, "
     "gone here, where it stayed on the server for good"},
    {217, Shape::kSoak,
     "a change list's re-run that began on thread 2 while its failed run's finish was still being "
     "told on thread 1 held no reference of its own: sign-out then destroyed it while its folder "
     "task still reported to it, and the engine crashed destroying it twice", 34},
    {589, Shape::kSoak,
     "a synced folder moved to another folder under a new name just after a folder was made in "
     "it: the move goes as a removal and an add, and the add brought only the files in it, so the "
     "folder that held none was never sent up and stayed here without a record"},
    {115, Shape::kSoak,
     "a folder renamed here while the server moved a file into it: an entry listed before the "
     "rename put the old name back, and the two sides renamed the folder to and fro; later, the "
     "folder moved here just after the server moved a file into it: the server change made the "
     "folder again at its old place, and the file landed there without a record"},
    {979, Shape::kSoak,
     "a new file in a folder the user had just renamed, moved aside by the engine when another "
     "client put a file under its name: Wine's watch reported that rename under the folder's old "
     "name, the add found nothing there, and the copy never went up"},
    {782, Shape::kSoak,
     "a file another client renamed between the folder's listing and the download: the record took "
     "the download reply's version under the listed name, so the next listing found the file up to "
     "date and the copy stayed here under the old name while the server had it under the new one", 33},
    {152, Shape::kSoak,
     "a server change of a folder whose parent the user had just moved made the parents again at "
     "their old place, and they went up as new folders; a file made in a folder just before its "
     "rename never went up", 42},
    {153, Shape::kSoak,
     "a download answered 'no such file' by a fault deleted the synced copy or skipped a new file, "
     "and the folder counted as done: the server's file never came back"},
    {200, Shape::kSoak,
     "an edit the server refused moved aside, and the server's copy never came back; later, the "
     "engine stopped after the user's rename of a synced folder reached the server and before the "
     "records followed: the server's name for the folder moved the user's folder aside, and after "
     "the restart the folder's task failed at every run and what the server put in it never came "
     "down"},
    {762, Shape::kSoak,
     "an edit the server refused three times: the edit moved aside, and the listing it asked for "
     "took the folder for up to date (a listing under way recorded its version after the move), "
     "so the server's copy never came down; the conflict copy took one more mark per refusal"},
    {415, Shape::kSoak,
     "a download cut short by a sign-out, whose file the server then renamed: its part stayed in "
     "the cache folder for good", 19},
    {427, Shape::kSoak,
     "the watch's report of the engine's conflict rename, handled after the server's copy came "
     "down to the old name and the user moved it on: the server's file was renamed instead", 18},
    {107, Shape::kSoak,
     "three failed upload requests spent the budget of the engine's conflict copy's upload: it was "
     "dropped and nothing sent it again until a restart", 28},
};

INSTANTIATE_TEST_SUITE_P(Seeds, ScenarioSoakSeedTest, ::testing::ValuesIn(kSeeds), SeedTestName);

}  // namespace
}  // namespace scenario
