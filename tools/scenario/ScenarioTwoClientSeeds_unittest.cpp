// Whole randomised scenarios with two engines on two folders signed in to one account, each
// folder changed by its user while the other engine runs, in the CI shape: at the end both folders
// agree with the server, and no content a client committed is gone unless a user replaced or
// deleted it. A few fixed seeds, and every seed of this shape that once found a defect.

#include "tools/scenario/testing/ScenarioSeedTest.h"

namespace scenario {
namespace {

class TwoClientSeedTest : public ::testing::TestWithParam<SeedCase> {};

TEST_P(TwoClientSeedTest, BothFoldersEndInAgreementWithNothingLost) { ExpectSeedPasses(GetParam()); }

const SeedCase kTwoClientSeeds[] = {
    {1, Shape::kCiTwoClients, "a mixed run of both users' changes"},
    {2, Shape::kCiTwoClients, "a mixed run"},
    {3, Shape::kCiTwoClients, "a mixed run"},
};

INSTANTIATE_TEST_SUITE_P(Seeds, TwoClientSeedTest, ::testing::ValuesIn(kTwoClientSeeds), SeedTestName);

}  // namespace
}  // namespace scenario
