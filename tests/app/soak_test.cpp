// Fifty timed runs of 时钟1 in one process against the demo marketplace with one answer in ten
// failing (the soak of tests/support, which the soak benchmark runs a thousand times): no
// product released twice, every product the catalogue ever had in the shop at the end, every
// failure of a walk told by it, and nothing the process holds growing between run 10 and run 50.
#include "support/soak.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace quillax::testing {
namespace {

TEST(Soak, FiftyTimedRunsWithFaultsReleaseEachProductOnceAndLeaveNothingBehind) {
  SoakOptions options;
  options.runs = 50;
  options.faults = {0.1, 20261213};
  options.checkpoints = {10, 50};
  const SoakResult soak = run_soak(options);
  ASSERT_EQ(soak.error, "");
  ASSERT_EQ(soak.runs, 51);
  ASSERT_GT(soak.faults.total(), 0) << "the faults never came";

  // The server's count: one accepted release per product, of exactly the products that needed
  // one, and all of them (after one more run without faults).
  EXPECT_EQ(soak.released_twice(), 0);
  std::set<long long> released;
  for (const auto& [product, times] : soak.releases_by_product) {
    EXPECT_EQ(times, 1) << "order page " << product;
    released.insert(product);
  }
  EXPECT_EQ(released, std::set<long long>(soak.to_release.begin(), soak.to_release.end()));
  EXPECT_TRUE(soak.left_unreleased.empty());

  // The program's count: each release it saw go through was one the server accepted; those it
  // missed were failures it told (their answers were lost to a fault), each with a record line.
  const auto accepted = static_cast<long long>(released.size());
  EXPECT_LE(soak.released, accepted);
  EXPECT_GE(soak.failed, accepted - soak.released);
  EXPECT_GT(soak.failed, 0);
  EXPECT_EQ(soak.record_lines, soak.released + soak.failed);
  EXPECT_GE(soak.release_requests, accepted);

  // Nothing left behind: the marketplace's connection (one at most, both ends in this process)
  // comes and goes with the faults; every other descriptor and every thread stays.
  ASSERT_EQ(soak.figures.size(), 2u);
  const ProcessFigures& early = soak.figures.at(10);
  const ProcessFigures& late = soak.figures.at(50);
  EXPECT_EQ(late.descriptors_besides_market(), early.descriptors_besides_market());
  EXPECT_LE(early.market_sockets, 2);
  EXPECT_LE(late.market_sockets, 2);
  EXPECT_EQ(late.threads, early.threads);
}

}  // namespace
}  // namespace quillax::testing
