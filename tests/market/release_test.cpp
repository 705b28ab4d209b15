// The release (按钮3) against the demo marketplace.
#include <algorithm>

#include "json/json_document.h"
#include "market/market_fixture.h"
#include "market/marketplace.h"

namespace quillax::testing {
namespace {

// The GET for one row's order page; the release walk adds "?order_page_id=" and the row's list
// value to this path, as the targets checked below show.
constexpr char kOrderPagePath[] = "/api/plan-market/order-page";
constexpr char kReleasePath[] = "/api/plan-market/order-page/release";

// An order page with every member the release reads, in awkward shapes.
constexpr char kOrderPage[] =
    R"({"msg":{"code":0},"data":{"id":77,"title":"Card \"VIP\"",)"
    R"("selling_point":["a","b"],"commission_rule":{"type":1},"is_need_photo":0,)"
    R"("description":"line1\r\nC:\\cards\\u4e2d","image1":"https:\/\/img\/1.png",)"
    R"("fetch_code":"F1","status":"1","fetch_code2":null,"expect_income":45.5}})";
// The release body expected from kOrderPage. All eleven members become JSON strings in a fixed
// order: parent_id takes data.id, the selling_point array is joined with commas, the
// commission_rule object becomes "[object Object]", numbers become their text, null becomes "",
// and the escaped slashes of image1 are undone. The backslash escapes in title and description
// stay escaped.
constexpr char kReleaseBody[] =
    R"({"title":"Card \"VIP\"","parent_id":"77","selling_point":"a,b",)"
    R"("commission_rule":"[object Object]","is_need_photo":"0",)"
    R"("description":"line1\r\nC:\\cards\\u4e2d","image1":"https://img/1.png",)"
    R"("fetch_code":"F1","status":"1","fetch_code2":"","expect_income":"45.5"})";

using ReleaseTest = MarketTest;

// Checks the exact text of the body and then loads it back as JSON. This proves the kept escapes
// decode to the original quote, CR, LF and backslashes rather than to doubled characters.
TEST(ReleaseBody, CarriesEveryValueExactlyAsValidJson) {
  const Text body = build_release_body(kOrderPage);
  EXPECT_EQ(body, kReleaseBody);
  JsonDocument doc;
  ASSERT_TRUE(doc.load(body, true));
  EXPECT_EQ(doc.get_text("description"), "line1\r\nC:\\cards\\u4e2d");
  EXPECT_EQ(doc.get_text("title"), "Card \"VIP\"");
}

// Input that is not JSON still yields a body with every member present, in the same order, each
// empty, rather than failing.
TEST(ReleaseBody, UnreadableOrderPageGivesElevenEmptyMembers) {
  EXPECT_EQ(build_release_body("<html>"),
            R"({"title":"","parent_id":"","selling_point":"","commission_rule":"",)"
            R"("is_need_photo":"","description":"","image1":"","fetch_code":"","status":"",)"
            R"("fetch_code2":"","expect_income":""})");
}

// Each row whose status column holds "null" costs one order-page GET and one release POST, in row
// order; other rows keep their status. k counts only pending rows, so the k-th logged request
// belongs to the k-th pending row.
TEST_F(ReleaseTest, ReleasesEveryPendingRowAndReportsOnce) {
  log_in();
  products_command(window_, state_.market);
  const std::vector<Text> before = column(2);
  const std::size_t pending =
      static_cast<std::size_t>(std::count(before.begin(), before.end(), "null"));
  ASSERT_GT(pending, 0u);
  // This is the message count before the command, so the check further down can demand exactly one
  // report for the whole walk.
  const std::size_t shown = ui_.messages().size();

  release_command(window_, state_.market);

  const auto order_pages = market_.requests_to(kOrderPagePath);
  const auto releases = market_.requests_to(kReleasePath);
  ASSERT_EQ(order_pages.size(), pending);
  ASSERT_EQ(releases.size(), pending);
  std::vector<Text> released_ids;
  for (int row = 0, k = 0; row < window_.list_row_count(); ++row) {
    if (before[static_cast<std::size_t>(row)] != "null") {
      EXPECT_EQ(window_.list_cell(row, 2), before[static_cast<std::size_t>(row)]);
      continue;
    }
    const auto& get = order_pages[static_cast<std::size_t>(k)];
    EXPECT_EQ(get.target, std::string(kOrderPagePath) +
                              "?order_page_id=" + std::to_string(window_.list_value(row)));
    EXPECT_EQ(get.header("Content-Type"), "application/json");
    const auto& post = releases[static_cast<std::size_t>(k)];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("Content-Type"), "application/json;charset=UTF-8");
    EXPECT_NE(post.header("Cookie").find("qlx_session="), std::string::npos);
    // The demo marketplace is expected to answer release ids counting up from 700001 in the order
    // the releases were sent, and each id becomes that row's status.
    EXPECT_EQ(window_.list_cell(row, 2), std::to_string(700001 + k));
    ++k;
  }
  ASSERT_EQ(ui_.messages().size(), shown + 1);
  EXPECT_EQ(ui_.messages().back().text, gbk("已全部上架"));
  EXPECT_EQ(ui_.messages().back().caption, gbk("信息："));
  EXPECT_EQ(ui_.messages().back().style, platform::MessageStyle::plain);

  // The marketplace now lists them as added, so a second walk releases nothing.
  products_command(window_, state_.market);
  const std::vector<Text> after = column(2);
  // A second listing reads back the added state, so no row is left pending.
  EXPECT_EQ(std::count(after.begin(), after.end(), "null"), 0);
  // Some eighty exchanges, GETs and POSTs alike, over one kept-alive connection.
  EXPECT_EQ(market_.connection_count(), 1);
}

// All eight rows share the value 310001, so any second match would show up as a second GET. Only
// the first row's exact "null" counts: case, padding and prefixes all miss.
TEST_F(ReleaseTest, OnlyRowsMarkedExactlyNullAreReleased) {
  log_in();
  // Only the whole text "null" counts: not one that merely starts or ends with it.
  const Text statuses[] = {"null", "123", "", "NULL", " null", "nullx", "null ", "nul"};
  for (const Text& s : statuses) {
    const int row = window_.list_add_row();
    window_.list_set_cell(row, 2, s);
    window_.list_set_value(row, 310001);
  }
  // Replacing the demo's order page makes the POST comparable with kReleaseBody.
  answer(kOrderPagePath, kOrderPage);
  release_command(window_, state_.market);
  ASSERT_EQ(market_.requests_to(kOrderPagePath).size(), 1u);
  const auto releases = market_.requests_to(kReleasePath);
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0].body, kReleaseBody);
  EXPECT_EQ(market_.requests_to(kOrderPagePath)[0].target,
            std::string(kOrderPagePath) + "?order_page_id=310001");
  // The marketplace knows no product 77 and refuses it: the row's status becomes empty.
  EXPECT_EQ(column(2),
            (std::vector<Text>{"", "123", "", "NULL", " null", "nullx", "null ", "nul"}));
}

// release_product returns the new status text. It is the id from the release answer as text,
// "null" when that id is JSON null, and empty when the id is missing or the answer is not JSON. An
// order page without a usable data.id sends no POST at all.
TEST_F(ReleaseTest, StatusTakesTheReleaseAnswersId) {
  struct Case {
    const char* name;
    std::string order_page;  // empty: the demo marketplace's own
    std::string release_answer;
    Text want_status;
    std::size_t want_posts;
  };
  const Case cases[] = {
      {"number id", "", R"({"msg":{"code":0},"data":{"id":5566}})", "5566", 1},
      {"null id: released again next time", "", R"({"data":{"id":null}})", "null", 1},
      {"no id", "", R"({"msg":{"code":500,"info":"x"}})", "", 1},
      {"release not JSON", "", "<html>", "", 1},
      {"order page without data.id", R"({"msg":{"code":40004},"data":null})", "", "", 0},
      {"order page not JSON", "<html>", "", "", 0},
      {"order page with null id", R"({"data":{"id":null,"title":"t"}})", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market_.reset();
    log_in();
    // An empty field leaves the demo marketplace's own answer for that path.
    if (!c.order_page.empty()) answer(kOrderPagePath, c.order_page);
    if (!c.release_answer.empty()) answer(kReleasePath, c.release_answer);
    EXPECT_EQ(release_product(state_.market.cookie_jar, "310001"), c.want_status);
    EXPECT_EQ(market_.requests_to(kReleasePath).size(), c.want_posts);
  }
}

// An order page whose title, selling points and description are filled in.
std::string order_page_with(const std::string& title, const std::string& point1,
                            const std::string& point2, const std::string& description) {
  // The arguments are pasted in unescaped, so callers pass either JSON escape sequences or raw
  // bytes, and this decides which encoding a case exercises.
  return R"({"msg":{"code":0},"data":{"id":91,"title":")" + title + R"(","selling_point":[")" +
         point1 + R"(",")" + point2 +
         R"("],"commission_rule":{"type":1},"is_need_photo":0,"description":")" + description +
         R"(","image1":"https:\/\/img\/1.png","fetch_code":"F1","status":"1",)"
         R"("fetch_code2":null,"expect_income":45.5}})";
}

std::string release_body_with(const std::string& title, const std::string& selling_point,
                              const std::string& description) {
  // This mirrors kReleaseBody with parent_id 91; selling_point is passed already joined, and
  // description as the escaped text expected in the body.
  return R"({"title":")" + title + R"(","parent_id":"91","selling_point":")" + selling_point +
         R"(","commission_rule":"[object Object]","is_need_photo":"0","description":")" +
         description +
         R"(","image1":"https://img/1.png","fetch_code":"F1","status":"1","fetch_code2":"",)"
         R"("expect_income":"45.5"})";
}

TEST_F(ReleaseTest, CharactersGbkLacksReachTheReleaseWhetherEscapedOrRawUtf8) {
  // 😀 (beyond the BMP), 𠀋 (CJK extension B) and ™ (in the BMP, not in GBK) beside Chinese.
  const std::string title = "星河😀号卡𠀋™";
  // Both the escaped and the raw UTF-8 order pages must give this same body. Surrogate pairs must
  // join into one character, and the description's \r\n stays an escape.
  const std::string wanted = release_body_with(title, "月租😀,𠀋™流量", "说明™\\r\\n第二行😀");
  struct Case {
    const char* name;
    std::string order_page;
    std::string want_body;
  };
  // The GBK case feeds gbk() bytes but expects a body written with the plain literals, so the GBK
  // text is expected to arrive converted rather than copied byte for byte.
  const Case cases[] = {
      {"\\u escapes",
       order_page_with(R"(\u661f\u6cb3\ud83d\ude00\u53f7\u5361\ud840\udc0b\u2122)",
                       R"(\u6708\u79df\ud83d\ude00)", R"(\ud840\udc0b\u2122\u6d41\u91cf)",
                       R"(\u8bf4\u660e\u2122\r\n\u7b2c\u4e8c\u884c\ud83d\ude00)"),
       wanted},
      {"raw UTF-8", order_page_with(title, "月租😀", "𠀋™流量", "说明™\\r\\n第二行😀"), wanted},
      {"raw GBK, read as before",
       order_page_with(gbk("星河号卡"), gbk("月租"), gbk("流量"), gbk("说明")),
       release_body_with("星河号卡", "月租,流量", "说明")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market_.reset();
    log_in();
    answer(kOrderPagePath, c.order_page);
    release_product(state_.market.cookie_jar, "91");
    const auto releases = market_.requests_to(kReleasePath);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].body, c.want_body);
  }
}

// With no login and no rows, no request of any kind is made, yet the completion message is still
// shown once.
TEST_F(ReleaseTest, EmptyListSendsNothingAndStillReports) {
  release_command(window_, state_.market);
  EXPECT_TRUE(market_.requests().empty());
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text, gbk("已全部上架"));
}

TEST_F(ReleaseTest, RowsAddedDuringTheWalkAreNotWalked) {
  log_in();
  for (int i = 0; i < 2; ++i) {
    const int row = window_.list_add_row();
    window_.list_set_cell(row, 2, "null");
    // The offsets give two distinct product ids, each released once.
    window_.list_set_value(row, 310001 + i * 4);  // two products not yet in the shop
  }
  // A click during the walk appends a pending row; the walk keeps the count it read first.
  bool added = false;
  // The hook runs whenever the walk processes events. The flag makes it append only once,
  // otherwise every pause would add another pending row.
  ui_.on_process_events([&] {
    if (added) return;
    added = true;
    const int row = window_.list_add_row();
    window_.list_set_cell(row, 2, "null");
    window_.list_set_value(row, 310009);
  });
  // The walk reads the row count once before starting, so the appended third row is never visited.
  release_rows(window_, state_.market.cookie_jar);
  EXPECT_EQ(market_.requests_to(kReleasePath).size(), 2u);
  // The appended row, at index 2, keeps its "null" status because it was never walked.
  EXPECT_EQ(window_.list_cell(2, 2), "null");
}

}  // namespace
}  // namespace quillax::testing
