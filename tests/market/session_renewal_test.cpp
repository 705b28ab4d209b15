// A timed run after the marketplace has ended the session: one new login with the last login's
// account and password (no box, no registration, no supplier list), the run repeated from its
// start, every release recorded once; a refused login ending the run; never more than one new
// login per run; and the password in no file the program wrote.
#include "app/session_renewal.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "journal/csv.h"
#include "market/market_fixture.h"
#include "platform/files.h"
#include "support/file_text.h"

namespace quillax::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kLoginPath[] = "/api/plan-market/shop/login";
constexpr char kProductsPath[] = "/api/plan-market/supplier/products";

// The program's handlers over the real journal in a scratch XDG folder, logged in as the demo
// shop (through 按钮1) with 蓝海通信 selected: 12 products, 9 of them not in the shop.
class SessionRenewalTest : public MarketTest {
 protected:
  SessionRenewalTest()
      : folder_(fs::temp_directory_path() /
                ("quillax-renewal-" + std::to_string(::getpid()) + "-" + std::to_string(++made_))),
        data_("XDG_DATA_HOME", (folder_ / "data").string()),
        state_home_("XDG_STATE_HOME", (folder_ / "state").string()) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~SessionRenewalTest() override { fs::remove_all(folder_); }

  void SetUp() override {
    MarketTest::SetUp();
    journal_.open();
    window_.set_text(Control::Edit1, demo::kDemoAccount);
    window_.set_text(Control::Edit2, demo::kDemoPassword);
    handlers_.button1(window_, state_);
    ASSERT_FALSE(state_.market.cookie_jar.empty());
    window_.combo_select(1);
    shown_ = ui_.messages().size();
  }

  std::string log_text() const { return read_file(folder_ / "state/quillax/quillax.log"); }

  // The record's data lines (the month file's header and mark left out).
  std::vector<std::vector<std::string>> record_lines() const {
    const fs::path file =
        folder_ / "data/quillax/records" / journal::month_file_name(platform::system_files().now());
    const std::string text = read_file(file);
    if (text.size() < 3) return {};
    auto rows = journal::parse_csv(std::string_view(text).substr(3));
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
  }

  // Every file the program wrote holds no trace of the password.
  void expect_no_password_in_files() const {
    int files = 0;
    for (const fs::path& file : files_holding(folder_, demo::kDemoPassword, files)) {
      ADD_FAILURE() << file << " holds the password";
    }
    EXPECT_GE(files, 1) << "the log was expected";
  }

  static inline int made_ = 0;
  fs::path folder_;
  ScopedEnv data_;
  ScopedEnv state_home_;
  Journal journal_{platform::system_files()};
  Handlers handlers_ = program_handlers(journal_);
  std::size_t shown_ = 0;
};

TEST_F(SessionRenewalTest, AnEndedSessionLogsInOnceAndTheRunIsRepeatedFromItsStart) {
  const Text old_jar = state_.market.cookie_jar;
  market_.end_sessions();
  handlers_.timer1(window_, state_);

  const auto logins = market_.requests_to(kLoginPath);
  ASSERT_EQ(logins.size(), 2u) << "one new login";
  EXPECT_EQ(logins[1].body, logins[0].body);  // the same account and password, the same bytes
  EXPECT_EQ(market_.requests_to("/api/plan-market/supplier/add").size(), 1u);
  EXPECT_EQ(market_.requests_to("/api/qlx/supplier/list").size(), 1u);
  EXPECT_EQ(ui_.messages().size(), shown_) << "no box";
  EXPECT_NE(state_.market.cookie_jar, old_jar);
  EXPECT_EQ(state_.market.cookie_jar.find(old_jar.substr(0, old_jar.find(';'))), Text::npos)
      << "the new login's cookies replace the jar";

  // The first run's catalogue was answered 401 and loaded nothing; the repeat released all 9.
  const auto releases = market_.releases_by_product();
  EXPECT_EQ(releases.size(), 9u);
  for (const auto& [product, times] : releases) EXPECT_EQ(times, 1) << product;
  const auto lines = record_lines();
  ASSERT_EQ(lines.size(), 9u);
  for (const auto& line : lines) {
    ASSERT_EQ(line.size(), 8u);
    EXPECT_FALSE(line[6].starts_with("失败")) << line[6];
    EXPECT_EQ(line[7], "定时");
  }

  const std::string log = log_text();
  for (const char* step :
       {"timed run: 1 answer(s) with status 401, the marketplace session has ended",
        "timed run: logging in again as the last login did",
        "timed run: logged in again; the run starts over",
        "timed run end: 12 products loaded, released 9, failed 0, skipped 3"}) {
    EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
  }

  // A run whose session holds logs in no more.
  handlers_.timer1(window_, state_);
  EXPECT_EQ(market_.requests_to(kLoginPath).size(), 2u);
  expect_no_password_in_files();
}

TEST_F(SessionRenewalTest, ARefusedNewLoginEndsTheRunAsItStands) {
  const Text old_jar = state_.market.cookie_jar;
  market_.end_sessions();
  answer(
      kLoginPath,
      R"({"msg":{"code":10002,"info":"\u8d26\u53f7\u6216\u5bc6\u7801\u9519\u8bef"},"data":null})");
  handlers_.timer1(window_, state_);

  EXPECT_EQ(market_.requests_to(kLoginPath).size(), 2u);
  EXPECT_EQ(market_.requests_to(kProductsPath).size(), 1u) << "the run is not repeated";
  EXPECT_TRUE(market_.releases_by_product().empty());
  EXPECT_EQ(ui_.messages().size(), shown_);
  EXPECT_EQ(state_.market.cookie_jar, old_jar);
  EXPECT_NE(log_text().find("timed run: the new login was refused, msg.code 10002; the run ends"),
            std::string::npos)
      << log_text();
  expect_no_password_in_files();
}

TEST_F(SessionRenewalTest, A403EveryTimeGetsOneNewLoginPerRunAndNoMore) {
  demo::ScriptedAnswer forbidden;
  forbidden.status = 403;
  forbidden.body = R"({"msg":{"code":403,"info":"forbidden"},"data":null})";
  market_.set_answer(kProductsPath, forbidden);
  for (std::size_t run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    handlers_.timer1(window_, state_);
    EXPECT_EQ(market_.requests_to(kLoginPath).size(), 1 + run);
    EXPECT_EQ(market_.requests_to(kProductsPath).size(), 2 * run) << "one repeat per run";
  }
  EXPECT_NE(
      log_text().find("timed run: answered 403 again after the new login; left for the next run"),
      std::string::npos);
  EXPECT_EQ(ui_.messages().size(), shown_);
}

TEST_F(SessionRenewalTest, OtherFailuresAreNotAnEndedSession) {
  // A 200 envelope that says "not logged in" and a 500 are what they always were: no new login.
  for (const int status : {200, 500}) {
    SCOPED_TRACE(status);
    demo::ScriptedAnswer other;
    other.status = status;
    other.body = R"({"msg":{"code":401,"info":"x"},"data":null})";
    market_.set_answer(kProductsPath, other);
    handlers_.timer1(window_, state_);
  }
  EXPECT_EQ(market_.requests_to(kLoginPath).size(), 1u);
}

}  // namespace
}  // namespace quillax::testing
