// Whole randomised scenarios with two engines on two folders signed in to one account, each
// folder changed by its user while the other engine runs, in the CI shape: at the end both folders
// agree with the server, and no content a client committed is gone unless a user replaced or
// deleted it. A few fixed seeds, and every two-client seed that once found a defect (in the CI
// shape or the soak's).

#include "tools/scenario/testing/ScenarioSeedTest.h"

namespace scenario {
namespace {

class TwoClientSeedTest : public ::testing::TestWithParam<SeedCase> {};

TEST_P(TwoClientSeedTest, BothFoldersEndInAgreementWithNothingLost) { ExpectSeedPasses(GetParam()); }

const SeedCase kTwoClientSeeds[] = {
    {1, Shape::kCiTwoClients, "a mixed run of both users' changes"},
    {2, Shape::kCiTwoClients, "a mixed run"},
    {3, Shape::kCiTwoClients, "a mixed run"},
    // The soak's shape: a sync folder moved to Wine's Z:, where no short names are kept, under its
    // name outside the narrow code page: the transfer engines could not open any download's path
    // in its cache folder, and that client never got another file (failed 3 runs in 3 before).
    // The scenario's other drive has lain beside the prefix since, where short names are kept; the
    // fault itself is SyncCacheFolderTest's.
    // Its first 33 steps hold the move (step 19) and the other client's files that come down after
    // it (25 on); they failed 1 run in 1 without the fix and the scenario's folder beside the prefix.
    {5, Shape::kSoakTwoClients, "downloads into a cache folder whose path the transfer engines cannot take", 33},
    // The check after the sync folder was away took a file the other client's user had just
    // renamed for one the server lost (failed 1 run in 1 before; passed after).
    {110, Shape::kSoakTwoClientsStill, "the other client's rename while this client's folder was away"},
};

INSTANTIATE_TEST_SUITE_P(Seeds, TwoClientSeedTest, ::testing::ValuesIn(kTwoClientSeeds), SeedTestName);

}  // namespace
}  // namespace scenario
