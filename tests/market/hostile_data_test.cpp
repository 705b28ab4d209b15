// The commands against a marketplace that answers with hostile data: nesting far past the
// reader's limit, absurd page counts, ids beyond 32 bits, bytes that are neither UTF-8 nor GBK,
// NUL bytes and megabytes of text no code page can read. Nothing may crash; each exchange
// fails as its rules say or reads the data soundly; the next session works as usual; memory
// stays bounded.
#include <fstream>
#include <string>
#include <vector>

#include "market/market_fixture.h"
#include "market/marketplace.h"

namespace quillax::testing {
namespace {

using platform::MessageStyle;

// The paths whose answers the cases replace; answer() keys each canned body by its path.
constexpr char kLoginPath[] = "/api/plan-market/shop/login";
constexpr char kSupplierListPath[] = "/api/qlx/supplier/list";
constexpr char kProductsPath[] = "/api/plan-market/supplier/products";
constexpr char kOrderPagePath[] = "/api/plan-market/order-page";
constexpr char kReleasePath[] = "/api/plan-market/order-page/release";
constexpr char kShopPath[] = "/api/plan-market/user/shop";

// kDeep is 100000 levels of nesting; kHuge is 4 MiB.
constexpr std::size_t kDeep = 100000;
constexpr std::size_t kHuge = 4u << 20;

// For example, nested(2) gives "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// 4 MiB of 0xFF: no byte of it starts a character in GBK or in UTF-8.
const std::string& unreadable() {
  // Built once and shared by every case that needs it.
  static const std::string bytes(kHuge, '\xFF');
  return bytes;
}

// The peak resident memory of this process in MiB, or -1 where the system does not tell.
long peak_memory_mib() {
  // Reads the VmHWM line, which is given in kB, and returns it in MiB. Systems without
  // /proc/self/status give -1.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "VmHWM:   20480 kB", stol skips the spaces and stops at " kB", which gives 20480 / 1024
    // = 20.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

// Compares texts that may be megabytes long without printing them whole.
void expect_text(const Text& got, const Text& want) {
  if (got == want) return;
  // Finds the first differing byte and prints only 40 bytes of each text from there.
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  ADD_FAILURE() << "texts differ at byte " << at << " (sizes " << got.size() << " and "
                << want.size() << "): got " << ::testing::PrintToString(got.substr(at, 40))
                << ", want " << ::testing::PrintToString(want.substr(at, 40));
}

// last_page is inserted raw, so a case can pass a number, a quoted string, an exponent or deep
// nesting.
std::string catalogue(const std::string& last_page, const std::string& products) {
  return R"({"msg":{"code":0},"data":{"last_page":)" + last_page + R"(,"data":[)" + products +
         "]}}";
}

// A product not yet in the shop; `title` goes between the quotes as raw bytes.
std::string product(const std::string& id, const std::string& title) {
  // The id is raw as well, which lets cases pass quoted ids, exponents and out-of-range numbers.
  return R"({"id":)" + id + R"(,"title":")" + title + R"(","added":null})";
}

class HostileDataTest : public MarketTest {
 protected:
  // The peak is taken after the base fixture has set up, so the fixture's own memory is not
  // charged to the test.
  void SetUp() override {
    MarketTest::SetUp();
    peak_before_ = peak_memory_mib();
  }

  // The check is skipped where either reading is -1. Otherwise the peak may grow by less than 1024
  // MiB over the test.
  void TearDown() override {
    const long peak_after = peak_memory_mib();
    if (peak_before_ >= 0 && peak_after >= 0) {
      EXPECT_LT(peak_after - peak_before_, 1024) << "MiB of peak memory added by this test";
    }
  }

  // A normal session after a hostile answer: login, supplier list and the whole catalogue.
  void expect_a_normal_session() {
    SCOPED_TRACE("the next session");
    market_.reset();
    window_.list_clear();
    Text jar;
    // Swapping leaves the state's jar empty for the fresh login, and the hostile jar is dropped
    // when the function ends.
    std::swap(jar, state_.market.cookie_jar);
    const std::size_t messages = ui_.messages().size();
    log_in();
    // The login shows exactly one box, and its caption must be the success one.
    ASSERT_EQ(ui_.messages().size(), messages + 1);
    EXPECT_EQ(ui_.messages().back().caption, gbk("登录成功"));
    const int entries = window_.combo_count();
    ASSERT_GE(entries, 4);
    // Supplier 10231 sits fourth from the end of the combo entries.
    EXPECT_EQ(window_.combo_value(entries - 4), 10231);
    load_products(window_, state_.market.cookie_jar, "10231");
    EXPECT_EQ(window_.list_row_count(), 47);
  }

  long peak_before_ = -1;
};

// Deep nesting, whether as the whole answer or as msg.code, gives the "too soon" text. Nesting
// inside a string is read again and shows code null. Oversized info is cut to kMaxMessageChars
// plus an ellipsis. The pair \xA1\x5C is kept as one GBK character, and a lone lead byte becomes
// '?'. In the shop name, \xFF and \xFE become '?' while \xC0\xAF passes through as a pair.
TEST_F(HostileDataTest, LoginAnswers) {
  const Text failed = gbk("登录失败");
  const Text too_soon = gbk("登录间隔太短，请过几秒再试");
  const struct {
    const char* name;
    std::string body;
    Text want_text;
    Text want_caption;
  } cases[] = {
      {"nesting 100 000 deep", nested(kDeep), too_soon, failed},
      {"deep nesting as msg.code", R"({"msg":{"code":)" + nested(kDeep) + "}}", too_soon, failed},
      {"deep nesting inside a string read again", R"({"msg":{"code":")" + nested(kDeep) + R"("}})",
       gbk("(错误码:") + "null)", failed},
      {"4 MiB no code page can read as msg.info",
       R"({"msg":{"code":1,"info":")" + unreadable() + R"("}})",
       // A box shows only the first kMaxMessageChars characters.
       std::string(kMaxMessageChars, '?') + gbk("…"), failed},
      {"GBK user-defined code whose trail byte is a backslash",
       "{\"msg\":{\"code\":7,\"info\":\"\xA1\x5C\"}}", "\xA1\x5C" + gbk("(错误码:") + "7)", failed},
      {"lone lead byte before the closing quote", "{\"msg\":{\"code\":7,\"info\":\"x\x81\"}}",
       "x?" + gbk("(错误码:") + "7)", failed},
      {"invalid UTF-8 in the shop name",
       "{\"msg\":{\"code\":0},\"data\":{\"name\":\"\xFF\xC0\xAF\xFE\"}}",
       gbk("尊敬的") + "?\xC0\xAF?" + gbk("您好，感谢您选择使用本软件。祝愿您生意兴隆，财源广进！"),
       gbk("登录成功")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    market_.reset();
    answer(kLoginPath, c.body);
    const std::size_t before = ui_.messages().size();
    log_in();
    // Each hostile login shows exactly one box, whatever the answer.
    ASSERT_EQ(ui_.messages().size(), before + 1);
    expect_text(ui_.messages().back().text, c.want_text);
    EXPECT_EQ(ui_.messages().back().caption, c.want_caption);
    expect_a_normal_session();
  }
}

TEST_F(HostileDataTest, SupplierListAnswers) {
  const struct {
    const char* name;
    std::string body;
    std::vector<std::pair<Text, int>> want;  // entries added: name, item value
  } cases[] = {
      {"nesting 100 000 deep", nested(kDeep), {}},
      {"deep nesting as the list", R"({"data":{"data":)" + nested(kDeep) + "}}", {}},
      {"ids beyond 32 bits",
       R"({"data":{"data":[{"name":"a","shop_id":4294967297},{"name":"b","shop_id":-2147483649},)"
       R"({"name":"c","shop_id":1e21},{"name":"d","shop_id":"9007199254740993"},)"
       R"({"name":"e","shop_id":2147483647},{"name":"f","shop_id":-2147483648}]}})",
       {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 2147483647}, {"f", -2147483647 - 1}}},
      {"invalid UTF-8 and GBK in names",
       "{\"data\":{\"data\":[{\"name\":\"\xFF\x81\",\"shop_id\":1},"
       "{\"name\":\"\xA1\x5C\",\"shop_id\":2}]}}",
       {{"??", 1}, {"\xA1\x5C", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    market_.reset();
    answer(kSupplierListPath, c.body);
    const int before = window_.combo_count();
    log_in();
    // The combo grows by exactly the number of entries expected; the nested cases add none.
    ASSERT_EQ(window_.combo_count(), before + static_cast<int>(c.want.size()));
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const int entry = before + static_cast<int>(i);
      EXPECT_EQ(window_.combo_text(entry), c.want[i].first);
      EXPECT_EQ(window_.combo_value(entry), c.want[i].second);
    }
    expect_a_normal_session();
  }
}

// A last_page of 10^9 costs 1 + 1000 requests. A last_page of -5, "abc" or 1e400 stops after the
// probe, and so does a nested title. \xE4\xB8\xAD becomes \xE4\xB8 followed by '?', because the
// first two bytes form a pair and the third is left alone. A raw NUL cuts the answer, so no rows
// appear. A 4 MiB title is cut to kMaxShownTextBytes of '?', and the row after it stays intact.
TEST_F(HostileDataTest, CatalogueAnswers) {
  struct Row {
    Text title;
    int value;
  };
  const struct {
    const char* name;
    std::string body;
    std::size_t want_requests;
    std::vector<Row> want_rows;  // every row's 状态 is "null"
  } cases[] = {
      {"nesting 100 000 deep", nested(kDeep), 1, {}},
      {"deep nesting as a title",
       catalogue("1", R"({"id":1,"title":)" + nested(kDeep) + "}"),
       1,
       {}},
      {"deep nesting as last_page read again", catalogue("\"" + nested(kDeep) + "\"", ""), 1, {}},
      {"last_page 10^9 stops at a thousand pages", catalogue("1000000000", ""), 1001, {}},
      {"last_page -5", catalogue("-5", product("1", "a")), 1, {}},
      {"last_page \"abc\"", catalogue("\"abc\"", product("1", "a")), 1, {}},
      {"last_page 1e400", catalogue("1e400", product("1", "a")), 1, {}},
      {"ids beyond 32 bits",
       catalogue("1", product("4294967297", "a") + "," + product("-4294967297", "b") + "," +
                          product("1e21", "c") + "," + product("\"4294967296\"", "d") + "," +
                          product("9007199254740993", "e") + "," + product("2147483647", "f")),
       2,
       {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 0}, {"f", 2147483647}}},
      {"invalid UTF-8 and GBK in titles",
       catalogue("1", product("1", "\xFF") + "," + product("2", "x\x81") + "," +
                          product("3", "\xA1\x5C") + "," + product("4", "\xE4\xB8\xAD") + "," +
                          product("5", "\xFE\xFF")),
       2,
       {{"?", 1}, {"x?", 2}, {"\xA1\x5C", 3}, {"\xE4\xB8?", 4}, {"??", 5}}},
      {"a NUL byte in a title cuts the answer",
       catalogue("1", product("1", std::string(1, '\0'))),
       1,
       {}},
      {"4 MiB no code page can read as a title",
       catalogue("1", product("1", unreadable()) + "," + product("2", "b")),
       2,
       {{std::string(kMaxShownTextBytes, '?'), 1}, {"b", 2}}},
      {"4 MiB no code page can read as the answer", unreadable(), 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    market_.reset();
    answer(kProductsPath, c.body);
    // A leftover row that every case must clear, including the failing ones.
    window_.list_add_row();
    load_products(window_, state_.market.cookie_jar, "10231");
    // Counts only products requests, so the login traffic from expect_a_normal_session is not
    // included.
    EXPECT_EQ(market_.requests_to(kProductsPath).size(), c.want_requests);
    ASSERT_EQ(window_.list_row_count(), static_cast<int>(c.want_rows.size()));
    for (int row = 0; row < window_.list_row_count(); ++row) {
      SCOPED_TRACE(row);
      expect_text(window_.list_cell(row, 1), c.want_rows[static_cast<std::size_t>(row)].title);
      EXPECT_EQ(window_.list_value(row), c.want_rows[static_cast<std::size_t>(row)].value);
      EXPECT_EQ(window_.list_cell(row, 2), "null");
    }
    expect_a_normal_session();
  }
}

TEST_F(HostileDataTest, NulCharactersInATitleLeaveTheRowWhole) {
  answer(kProductsPath, catalogue("1", product("3", "a\\u0000b")));
  load_products(window_, state_.market.cookie_jar, "10231");
  ASSERT_EQ(window_.list_row_count(), 1);
  EXPECT_EQ(window_.list_cell(0, 1).substr(0, 1), "a");
  EXPECT_EQ(window_.list_value(0), 3);
  EXPECT_EQ(window_.list_cell(0, 2), "null");
}

TEST_F(HostileDataTest, AnIdBeyond32BitsNeverReleasesAnotherProduct) {
  // Saturated, 4294967297 would become 2147483647 and 1e21 would be cut to 1: both name
  // products the marketplace never listed here.
  answer(kProductsPath, catalogue("1", product("4294967297", "a") + "," + product("1e21", "b")));
  load_products(window_, state_.market.cookie_jar, "10231");
  ASSERT_EQ(window_.list_row_count(), 2);
  release_rows(window_, state_.market.cookie_jar);
  for (const demo::LoggedRequest& r : market_.requests_to(kOrderPagePath)) {
    // Every order-page lookup uses id 0, no release request is sent, and both status cells stay
    // blank.
    EXPECT_EQ(r.target, std::string(kOrderPagePath) + "?order_page_id=0");
  }
  EXPECT_TRUE(market_.requests_to(kReleasePath).empty());
  EXPECT_EQ(column(2), (std::vector<Text>{"", ""}));
}

// A failed order-page answer sends no release and leaves the status blank. A failed release answer
// follows one release request. data.id then sets the status: nesting inside a string gives "null",
// 4294967297 is shown in full, and an answer that cannot be read leaves the status blank.
TEST_F(HostileDataTest, OrderPageAndReleaseAnswers) {
  const struct {
    const char* name;
    const char* path;
    std::string body;
    Text want_status;
    std::size_t want_releases;
  } cases[] = {
      {"order page nesting 100 000 deep", kOrderPagePath, nested(kDeep), "", 0},
      {"order page 4 MiB no code page can read", kOrderPagePath, unreadable(), "", 0},
      {"release answer nesting 100 000 deep", kReleasePath, nested(kDeep), "", 1},
      {"release answer deep nesting as data.id", kReleasePath,
       R"({"data":{"id":")" + nested(kDeep) + R"("}})", "null", 1},
      {"release id beyond 32 bits", kReleasePath, R"({"data":{"id":4294967297}})", "4294967297", 1},
      {"release answer 4 MiB no code page can read", kReleasePath, unreadable(), "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    market_.reset();
    answer(c.path, c.body);
    log_in();
    window_.list_clear();
    window_.list_add_row();
    // One unreleased row: its status is "null" and its value is the demo product 310001.
    window_.list_set_cell(0, 2, "null");
    window_.list_set_value(0, 310001);  // a product of the demo catalogue
    release_rows(window_, state_.market.cookie_jar);
    EXPECT_EQ(window_.list_cell(0, 2), c.want_status);
    EXPECT_EQ(market_.requests_to(kReleasePath).size(), c.want_releases);
    expect_a_normal_session();
  }
}

// Answers that cannot be read show the failure caption with an empty error code and open nothing.
// For a huge shop name, the 12 characters of the prefix line count toward kMaxMessageChars, so
// kMaxMessageChars - 12 question marks follow it.
TEST_F(HostileDataTest, ShopAnswers) {
  const Text failed = gbk("获取店铺信息失败");
  const struct {
    const char* name;
    std::string body;
    Text want_text;
    Text want_url_query;  // empty: nothing opened
  } cases[] = {
      {"nesting 100 000 deep", nested(kDeep), gbk("(错误码:)"), ""},
      {"4 MiB no code page can read", unreadable(), gbk("(错误码:)"), ""},
      {"4 MiB no code page can read as the shop name",
       R"({"msg":{"code":0},"data":{"shop_id":"7","shop_name":")" + unreadable() + R"("}})",
       gbk("即将打开您的店铺链接\r\n") + std::string(kMaxMessageChars - 12, '?') + gbk("…"),
       "share_id=7&shop_name=" +
           [] {
             // Only as much of a name is read as a box could show: the link carries that.
             std::string encoded;
             // Each '?' is percent-encoded as %3F, which takes three bytes.
             encoded.reserve(kMaxShownTextBytes * 3);
             for (std::size_t i = 0; i < kMaxShownTextBytes; ++i) encoded += "%3F";
             return encoded;
           }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    market_.reset();
    answer(kShopPath, c.body);
    const std::size_t messages = ui_.messages().size();
    const std::size_t urls = ui_.opened_urls().size();
    shop_command(window_, state_.market);
    ASSERT_EQ(ui_.messages().size(), messages + 1);
    expect_text(ui_.messages().back().text, c.want_text);
    // An empty expected query marks the failure path, in which no link may open.
    if (c.want_url_query.empty()) {
      EXPECT_EQ(ui_.messages().back().caption, failed);
      EXPECT_EQ(ui_.opened_urls().size(), urls);
    } else {
      ASSERT_EQ(ui_.opened_urls().size(), urls + 1);
      const Text url = ui_.opened_urls().back();
      // Only the query after '?' is compared; the host and path are not checked.
      const std::size_t query = url.find('?');
      ASSERT_NE(query, Text::npos);
      expect_text(url.substr(query + 1), c.want_url_query);
    }
    expect_a_normal_session();
  }
}

// Fractions are cut toward zero, so 12.9 gives 12 and -0.5 gives 0. Exponents count when the
// result fits, so 1.5e3 gives 1500. Anything outside the 32-bit range gives 0, as do quoted
// numbers, Infinity, NaN, null and the empty text. A leading space is accepted.
TEST(IdValue, ReadsIdsThatFitAndRefusesTheRest) {
  const struct {
    const char* text;
    int want;
  } cases[] = {
      {"310001", 310001},
      {"-7", -7},
      {"12.9", 12},
      {"-0.5", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"4294967297", 0},
      {"1e+21", 0},
      {"1.5e3", 1500},
      {"1e-7", 0},
      {"Infinity", 0},
      {"NaN", 0},
      {"null", 0},
      {"", 0},
      {"\"5\"", 0},
      {" 42", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(id_value(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace quillax::testing
