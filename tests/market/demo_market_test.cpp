// The demo marketplace's own pieces: how it writes JSON, its request log, its faults and the
// products it adds and withdraws.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "demo_market/demo_data.h"
#include "http/fetch.h"
#include "market/market_fixture.h"
#include "market/marketplace.h"

namespace quillax::testing {
namespace {

TEST(DemoJson, WritesTextTheWayTheMarketplaceDoes) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string want;
  };
  const Case cases[] = {
      {"Chinese as escapes", "号卡", R"("\u53f7\u5361")"},
      {"slash escaped", "https://a/b", R"("https:\/\/a\/b")"},
      {"quote, backslash, CR LF, tab", "a\"\\\r\n\t", R"("a\"\\\r\n\t")"},
      {"other control characters", std::string("\x01\x7f", 2), R"("\u0001\u007f")"},
      {"beyond the BMP as a surrogate pair", "\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
  };
  for (const Case& c : cases) EXPECT_EQ(demo::json_quote(c.utf8), c.want) << c.name;
  // envelope(code, info, data) puts code and info under msg and inserts data as raw JSON.
  EXPECT_EQ(demo::envelope(0, "成功", "null"),
            R"({"msg":{"code":0,"info":"\u6210\u529f"},"data":null})");
}

TEST(DemoMarketLog, AppendsEveryRequestToItsFile) {
  // The process id in the name keeps parallel test runs from sharing one log file.
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("quillax-demo-log-" + std::to_string(::getpid()));
  // Removes a file left by an earlier run, so the search below sees only this run's lines.
  std::filesystem::remove(log);
  {
    // The inner scope ends the market's life before the log file is read.
    demo::DemoOptions options;
    options.log_file = log.string();
    demo::DemoMarket market(options);
    ASSERT_TRUE(market.start()) << market.error();
    // The request needs no answer; it only has to reach the market so that the market logs it,
    // along with its headers.
    wininet_fetch("http://" + market.notice_host() + "/qlxnotice.txt?x=1");
  }
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(log);
  EXPECT_NE(text.str().find("== http GET /qlxnotice.txt?x=1"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Accept-Language: zh-cn"), std::string::npos);
}

using DemoMarketTest = MarketTest;

// Every answer faulty: the program never gets the marketplace's JSON, each of the four kinds
// comes, and the same seed brings the same faults again.
TEST_F(DemoMarketTest, FaultsFailEveryAnswerTheSameWayForTheSameSeed) {
  log_in();
  // A healthy answer first, so that every failure counted below comes from the faults alone.
  ASSERT_EQ(fetch_shop_info(state_.market.cookie_jar).code, "0");
  constexpr int kRequests = 40;
  const auto faulty_answers = [&] {
    // Faults are switched on here and cleared with an empty set once the loop ends. The second run
    // passes the same options, so its counts must match the first run's.
    market_.set_faults({1.0, 7});
    int failed = 0;
    for (int i = 0; i < kRequests; ++i) {
      // An empty code means the program got no readable answer for that request.
      if (fetch_shop_info(state_.market.cookie_jar).code.empty()) ++failed;
    }
    market_.set_faults({});
    EXPECT_EQ(failed, kRequests);
    return market_.fault_counts();
  };
  const demo::FaultCounts first = faulty_answers();
  EXPECT_GT(first.reset_mid_body, 0);
  EXPECT_GT(first.close_unanswered, 0);
  EXPECT_GT(first.server_error, 0);
  EXPECT_GT(first.not_json, 0);
  // libcurl asks once more on a fresh connection when a kept one closes before any answer.
  EXPECT_GE(first.total(), kRequests);
  EXPECT_EQ(fetch_shop_info(state_.market.cookie_jar).code, "0") << "the faults did not end";

  // After reset a fresh login is needed. The fault counts of the second run are then compared
  // field by field with the first.
  market_.reset();
  log_in();
  const demo::FaultCounts again = faulty_answers();
  EXPECT_EQ(again.reset_mid_body, first.reset_mid_body);
  EXPECT_EQ(again.close_unanswered, first.close_unanswered);
  EXPECT_EQ(again.server_error, first.server_error);
  EXPECT_EQ(again.not_json, first.not_json);
}

TEST_F(DemoMarketTest, AnAddedProductComesNotInTheShopAndAWithdrawnOneIsGone) {
  log_in();
  // add_product returns the new product's id for a known supplier and 0 for an unknown one.
  const long long added = market_.add_product(10231);
  EXPECT_EQ(market_.add_product(99), 0) << "no such supplier";
  load_products(window_, state_.market.cookie_jar, "10231");
  // The 47 demo products plus the added one, which comes last at row 47 and is not yet in the
  // shop.
  ASSERT_EQ(window_.list_row_count(), 48);
  EXPECT_EQ(window_.list_value(47), added);
  EXPECT_EQ(window_.list_cell(47, 2), "null");
  // Releasing the added product yields a non-empty result, and the market records exactly one
  // release for it.
  EXPECT_FALSE(release_product(state_.market.cookie_jar, std::to_string(added)).empty());
  EXPECT_EQ(market_.releases_by_product().at(added), 1);

  // Withdrawing the first listed product succeeds once; withdrawing it a second time returns
  // false.
  const long long first = market_.catalogue(10231).front();
  EXPECT_TRUE(market_.withdraw_product(first));
  EXPECT_FALSE(market_.withdraw_product(first));
  load_products(window_, state_.market.cookie_jar, "10231");
  ASSERT_EQ(window_.list_row_count(), 47);
  // The next product moves up to row 0. Row 46 is now the added product, which was released above,
  // so its status is no longer "null".
  EXPECT_EQ(window_.list_value(0), market_.catalogue(10231).front());
  EXPECT_NE(window_.list_cell(46, 2), "null");
}

}  // namespace
}  // namespace quillax::testing
