#include "platform/thread_scope.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/exchange_scope.h"

namespace quillax::platform {
namespace {

struct NumberSlot {
  using Value = int;
  static constexpr Value kNone = -1;
};
using NumberScope = ThreadScope<NumberSlot>;

TEST(ThreadScope, NestsAndGivesThePreviousValueBack) {
  EXPECT_EQ(NumberScope::current(), -1);
  {
    const NumberScope outer(1);
    {
      const NumberScope inner(2);
      EXPECT_EQ(NumberScope::current(), 2);
    }
    EXPECT_EQ(NumberScope::current(), 1);
  }
  EXPECT_EQ(NumberScope::current(), -1);
}

TEST(ThreadScope, OnlyTheInstallingThreadSeesTheValue) {
  const NumberScope scope(7);
  int seen = 0;
  std::thread([&] { seen = NumberScope::current(); }).join();
  EXPECT_EQ(seen, -1);
  EXPECT_EQ(NumberScope::current(), 7);
}

// The exchange's scopes that may install nothing: an empty check and a cap of 0 leave the
// caller's in place, and a cap never goes above the backend's.
TEST(ThreadScope, ExchangeScopesThatInstallNothingKeepTheOuterValue) {
  const AbortCheck yes = [] { return true; };
  const ScopedAbortCheck outer_check(yes);
  {
    const ScopedAbortCheck inner_check(AbortCheck{});
    EXPECT_TRUE(transfer_aborted());
  }
  EXPECT_EQ(body_cap(), kMaxBodyBytes);
  const ScopedBodyCap outer_cap(1000);
  {
    const ScopedBodyCap none(0);
    EXPECT_EQ(body_cap(), 1000U);
    const ScopedBodyCap huge(kMaxBodyBytes * 2);
    EXPECT_EQ(body_cap(), kMaxBodyBytes);
  }
  EXPECT_EQ(body_cap(), 1000U);
}

}  // namespace
}  // namespace quillax::platform
