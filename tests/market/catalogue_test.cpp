// The product catalogue (按钮2) against the demo marketplace.
#include "demo_market/demo_data.h"
#include "http/encodings.h"
#include "market/market_fixture.h"
#include "market/marketplace.h"

namespace quillax::testing {
namespace {

// The products endpoint; later tests pass this path to answer() so that only catalogue requests
// get the canned body.
constexpr char kProductsPath[] = "/api/plan-market/supplier/products";

// Builds the exact target the catalogue command sends: every filter empty, page size 20, and only
// shop_id and page varying. For example, ("10231", 2) gives
// "...&shop_id=10231&page=2&page_size=20&is_main=".
std::string products_target(const std::string& shop_id, int page) {
  return std::string(kProductsPath) + "?order_by=0&title=&parent_name=&shop_id=" + shop_id +
         "&page=" + std::to_string(page) + "&page_size=20&is_main=";
}

using CatalogueTest = MarketTest;

// With 47 products and 20 per page there are three pages. The command asks for page 1 once to read
// last_page, then walks pages 1 to 3, which makes four requests in the order 1, 1, 2, 3.
TEST_F(CatalogueTest, WalksEveryPageAskingForPageOneTwiceAndNumbersRowsOverAllPages) {
  log_in();
  // Counting starts after the login, so only the catalogue's own requests are checked below.
  const std::size_t before = market_.requests().size();
  // A leftover row proves the list is cleared before it is filled, not appended to.
  window_.list_add_row();  // an earlier row goes
  products_command(window_, state_.market);

  const std::vector<demo::LoggedRequest> requests = market_.requests();
  ASSERT_EQ(requests.size(), before + 4);
  const int pages[] = {1, 1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    const demo::LoggedRequest& r = requests[before + static_cast<std::size_t>(i)];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, products_target("10231", pages[i]));
    EXPECT_EQ(r.header("Content-Type"), "application/json;charset=UTF-8");
    EXPECT_TRUE(r.has_header("Cookie"));
  }
  // Exactly two pauses are recorded for the four requests, 200 and then 500, in that order.
  EXPECT_EQ(ui_.pauses(), (std::vector<int>{200, 500}));

  // 47 rows numbered 1 to 47, each with its product's title, id and added state.
  const demo::Supplier supplier = demo::make_suppliers()[0];
  // Numbering runs on across pages: the first product of page 2 is shown as "21", not "1".
  ASSERT_EQ(window_.list_row_count(), 47);
  for (int row = 0; row < 47; ++row) {
    const demo::Product& p = supplier.products[static_cast<std::size_t>(row)];
    SCOPED_TRACE(row);
    EXPECT_EQ(window_.list_cell(row, 0), std::to_string(row + 1));
    EXPECT_EQ(window_.list_cell(row, 1), utf8_to_local(p.title));
    // The status column shows an added value of 0 as the text "null" and any other value as its
    // number.
    EXPECT_EQ(window_.list_cell(row, 2), p.added == 0 ? "null" : std::to_string(p.added));
    // The row's item value carries the product id, which the release command reads back later.
    EXPECT_EQ(window_.list_value(row), p.id);
  }

  // Each answer rotated the second cookie; the jar holds the newest first, the session after.
  const std::vector<Text> jar = text::split(state_.market.cookie_jar, "; ");
  // The jar does not grow with each rotated cookie: it always holds exactly two entries.
  ASSERT_EQ(jar.size(), 2u) << state_.market.cookie_jar;
  EXPECT_EQ(jar[0], "qlx_track=t5");
  EXPECT_EQ(jar[1].rfind("qlx_session=", 0), 0u);
  // The last request still carried t4, and its answer rotated the cookie to t5, so the jar runs
  // one answer ahead of the last request sent.
  EXPECT_EQ(requests.back().header("Cookie"), "qlx_track=t4; " + jar[1]);
}

// Without log_in no shop is selected, so the shop id is "-1" and no Cookie header is sent.
TEST_F(CatalogueTest, NoSelectionAsksForShopMinusOneWithoutCookies) {
  products_command(window_, state_.market);
  const std::vector<demo::LoggedRequest> requests = market_.requests();
  // The marketplace refuses the anonymous request: no last_page, so no page walk.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, products_target("-1", 1));
  EXPECT_FALSE(requests[0].has_header("Cookie"));
  EXPECT_EQ(window_.list_row_count(), 0);
}

TEST_F(CatalogueTest, StatusColumnShowsTheAddedMemberAsItComes) {
  answer(kProductsPath, R"({"data":{"last_page":1,"data":[)"
                        R"({"id":1,"title":"\u4e00","added":null},)"
                        R"({"id":2,"title":"b","added":1},)"
                        R"({"id":3,"title":"c"},)"
                        R"({"id":"4","title":"d","added":"55"},)"
                        R"({"id":null,"added":"abc"},)"
                        R"({"id":6,"title":"f","added":true}]}})");
  // Calls load_products directly with shop "9", so no login state is involved.
  load_products(window_, state_.market.cookie_jar, "9");
  // Even with last_page 1, page 1 is asked twice: once to read last_page and once in the walk.
  EXPECT_EQ(market_.requests().size(), 2u);  // last_page 1: page 1 twice
  EXPECT_EQ(column(0), (std::vector<Text>{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(column(1), (std::vector<Text>{gbk("一"), "b", "c", "d", "", "f"}));
  EXPECT_EQ(column(2), (std::vector<Text>{"null", "1", "", "55", "null", "true"}));
  const int want_values[] = {1, 2, 3, 4, 0, 6};
  for (int row = 0; row < 6; ++row) EXPECT_EQ(window_.list_value(row), want_values[row]);
}

// Request counts show where reading stops. A body that cannot be parsed, or a missing or null
// last_page, ends after the first request. With last_page 2 the walk still runs (1 + 2 = 3
// requests), but data that is not an array adds no rows.
TEST_F(CatalogueTest, UnreadableAnswersLeaveTheListEmpty) {
  struct Case {
    const char* name;
    std::string body;
    std::size_t want_requests;
  };
  const Case cases[] = {
      {"not JSON", "<html>502</html>", 1},
      {"no last_page", R"({"data":{"data":[{"id":1,"added":null}]}})", 1},
      {"last_page null", R"({"data":{"last_page":null,"data":[{"id":1}]}})", 1},
      {"data.data not an array", R"({"data":{"last_page":2,"data":{"id":1}}})", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the request log and the canned answers, so each case counts from zero.
    market_.reset();
    answer(kProductsPath, c.body);
    window_.list_add_row();
    load_products(window_, state_.market.cookie_jar, "10231");
    EXPECT_EQ(market_.requests().size(), c.want_requests);
    EXPECT_EQ(window_.list_row_count(), 0);
  }
}

// A last_page of INT_MAX is capped: one probe request plus pages 1 to 1000, the last of which asks
// for page 1000.
TEST_F(CatalogueTest, AnAbsurdPageCountEndsAfterAThousandPages) {
  answer(kProductsPath, R"({"data":{"last_page":2147483647,"data":[]}})");
  load_products(window_, state_.market.cookie_jar, "10231");
  EXPECT_EQ(market_.requests().size(), 1u + 1000u);
  EXPECT_EQ(market_.requests().back().target, products_target("10231", 1000));
}

TEST_F(CatalogueTest, FailedConnectionLeavesTheListEmpty) {
  // Points the marketplace host at kDeadHost for this scope. The pre-added row must still be
  // cleared when the connection fails.
  const ScopedEnv host("QUILLAX_MARKET_HOST", kDeadHost);
  window_.list_add_row();
  load_products(window_, state_.market.cookie_jar, "10231");
  EXPECT_EQ(window_.list_row_count(), 0);
}

}  // namespace
}  // namespace quillax::testing
