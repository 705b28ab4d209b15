// The release record and the diagnostics log after real flows against the demo marketplace:
// the program's own handlers, the real files under a scratch XDG folder. Lines, columns,
// quoting, the byte-order mark and the month file; a walk killed in its middle; a record folder
// that cannot be written; 按钮4's tooltip; and no secret in the log.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "http/encodings.h"
#include "journal/csv.h"
#include "journal/record.h"
#include "market/market_fixture.h"
#include "platform/files.h"
#include "support/file_text.h"

extern char** environ;

namespace quillax::testing {
namespace {

namespace fs = std::filesystem;

// The data lines of a record file, after checking its mark and header.
std::vector<std::vector<std::string>> record_lines(const fs::path& path) {
  const std::string text = read_file(path);
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF")) << path;
  EXPECT_TRUE(text.ends_with("\r\n")) << "a line was cut short";
  auto rows =
      journal::parse_csv(std::string_view(text).substr(std::min<std::size_t>(3, text.size())));
  EXPECT_FALSE(rows.empty());
  if (rows.empty()) return rows;
  EXPECT_EQ(rows[0], journal::record_columns());
  rows.erase(rows.begin());
  // A line of the wrong length fails here, and is made whole so a test reads no field past it.
  for (auto& row : rows) {
    EXPECT_EQ(row.size(), journal::record_columns().size());
    row.resize(journal::record_columns().size());
  }
  return rows;
}

constexpr char kReleasePath[] = "/api/plan-market/order-page/release";

// How many lines of `log` hold `part`.
std::size_t lines_with(const std::string& log, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
  return n;
}

class JournalFlowTest : public MarketTest {
 protected:
  JournalFlowTest()
      : folder_(fs::temp_directory_path() /
                ("quillax-journal-" + std::to_string(::getpid()) + "-" + std::to_string(++made_))),
        data_("XDG_DATA_HOME", (folder_ / "data").string()),
        state_home_("XDG_STATE_HOME", (folder_ / "state").string()) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~JournalFlowTest() override { fs::remove_all(folder_); }

  fs::path month_file() const {
    return folder_ / "data/quillax/records" /
           journal::month_file_name(platform::system_files().now());
  }
  std::string log_text() const { return read_file(folder_ / "state/quillax/quillax.log"); }

  // Logs in as the demo shop and loads 星河号卡's products through the handlers.
  void log_in_and_load(const Handlers& handlers) {
    window_.set_text(Control::Edit1, demo::kDemoAccount);
    window_.set_text(Control::Edit2, demo::kDemoPassword);
    handlers.button1(window_, state_);
    ASSERT_FALSE(state_.market.cookie_jar.empty());
    handlers.button2(window_, state_);
    ASSERT_EQ(window_.list_row_count(), 47);
  }

  static inline int made_ = 0;
  fs::path folder_;
  ScopedEnv data_;
  ScopedEnv state_home_;
};

TEST_F(JournalFlowTest, EveryReleaseOfAWalkHasItsRecordLineAndTheLogTellsTheCommand) {
  Journal journal(platform::system_files());
  journal.open();
  const Handlers handlers = program_handlers(journal);
  log_in_and_load(handlers);
  const std::vector<Text> before = column(2);
  handlers.button3(window_, state_);

  const auto rows = record_lines(month_file());
  std::size_t row = 0;
  int released = 0;
  for (int r = 0; r < window_.list_row_count(); ++r) {
    if (before[static_cast<std::size_t>(r)] != "null") continue;
    ASSERT_LT(row, rows.size());
    const std::vector<std::string>& line = rows[row++];
    SCOPED_TRACE(line[5]);
    EXPECT_TRUE(
        std::regex_match(line[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << line[0];
    EXPECT_EQ(line[1], demo::kDemoAccount);
    EXPECT_EQ(line[2], local_to_utf8_text(window_.combo_text(0)));
    EXPECT_EQ(line[3], std::to_string(window_.combo_value(0)));
    EXPECT_EQ(line[4], std::to_string(window_.list_value(r)));
    EXPECT_EQ(line[5], local_to_utf8_text(window_.list_cell(r, 1)));
    EXPECT_EQ(line[6], local_to_utf8_text(window_.list_cell(r, 2)));
    EXPECT_EQ(line[7], "手动");
    ++released;
  }
  EXPECT_EQ(row, rows.size());
  EXPECT_GT(released, 0);

  const std::string log = log_text();
  EXPECT_NE(log.find(" start Quillax上架助手 1.2 on Linux"), std::string::npos);
  EXPECT_NE(log.find(" command 上架 end: released " + std::to_string(released) +
                     ", failed 0, skipped " + std::to_string(47 - released)),
            std::string::npos);
  EXPECT_NE(
      log.find(" exchange winhttp_fetch POST 127.0.0.1:" + std::to_string(market_.https_port()) +
               " /api/plan-market/order-page/release status 200"),
      std::string::npos);
}

TEST_F(JournalFlowTest, NoPasswordCookieOrBodyEverReachesTheLog) {
  Journal journal(platform::system_files());
  journal.open();
  const Handlers handlers = program_handlers(journal);
  log_in_and_load(handlers);
  handlers.button3(window_, state_);
  handlers.button5(window_, state_);
  const std::string log = log_text();
  ASSERT_NE(log.find("/api/plan-market/shop/login"), std::string::npos);

  std::vector<std::string> secrets = {demo::kDemoPassword, "\"password\"", "selling_point",
                                      "Cookie", "Authorization"};
  // Every cookie value the marketplace set in this session.
  for (const Text& pair : std::vector<Text>{state_.market.cookie_jar}) {
    std::size_t start = 0;
    while (start < pair.size()) {
      std::size_t end = pair.find("; ", start);
      if (end == Text::npos) end = pair.size();
      const std::string one = pair.substr(start, end - start);
      const std::size_t equals = one.find('=');
      if (equals != std::string::npos && equals + 1 < one.size()) {
        secrets.push_back(one.substr(equals + 1));
      }
      start = end + 2;
    }
  }
  ASSERT_GT(secrets.size(), 5u) << "the session set no cookie";
  for (const std::string& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret << ":\n" << log;
  }
}

// The window closes in the middle of the walk, after its second release: no later row is
// released, and none gets a 失败 status, a record line or a log line.
TEST_F(JournalFlowTest, AWalkClosedInItsMiddleTellsNothingOfTheRowsAfterTheClose) {
  Journal journal(platform::system_files());
  journal.open();
  const Handlers handlers = program_handlers(journal);
  log_in_and_load(handlers);
  const std::vector<Text> before = column(2);
  ui_.on_process_events([&] {
    if (!ui_.closed() && market_.requests_to(kReleasePath).size() == 2) ui_.close_window();
  });
  handlers.button3(window_, state_);
  ASSERT_TRUE(ui_.closed());

  EXPECT_EQ(market_.requests_to(kReleasePath).size(), 2u);
  const std::vector<Text> after = column(2);
  ASSERT_EQ(after.size(), before.size());
  int changed = 0;
  for (std::size_t r = 0; r < after.size(); ++r) {
    if (after[r] == before[r]) continue;
    ++changed;
    EXPECT_EQ(before[r], "null");
    EXPECT_NE(after[r], "");  // released, with its new id
  }
  EXPECT_EQ(changed, 2);
  const auto rows = record_lines(month_file());
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_FALSE(row[6].starts_with("失败")) << row[6];
  const std::string log = log_text();
  EXPECT_EQ(lines_with(log, " release order page "), 2u) << log;
  EXPECT_EQ(lines_with(log, " failed: "), 0u) << log;
}

// A release answered with data.id null put nothing on sale: the row stays pending, and the
// walk's counts, its record lines (失败 and the cause) and 按钮4's tooltip count it as failed.
TEST_F(JournalFlowTest, AReleaseAnsweredWithANullIdCountsAsFailed) {
  Journal journal(platform::system_files());
  journal.open();
  const Handlers handlers = program_handlers(journal);
  window_.on_event(Control::Timer1, [&] { handlers.timer1(window_, state_); });
  log_in_and_load(handlers);
  const std::vector<Text> before = column(2);
  const auto pending = std::count(before.begin(), before.end(), "null");
  ASSERT_GT(pending, 0);
  answer(kReleasePath, R"({"msg":{"code":0,"info":"ok"},"data":{"id":null}})");
  window_.set_text(Control::Edit3, "1");
  handlers.button4(window_, state_);
  ui_.advance(60000);

  ASSERT_EQ(market_.requests_to(kReleasePath).size(), static_cast<std::size_t>(pending));
  EXPECT_EQ(column(2), before);
  const auto rows = record_lines(month_file());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(pending));
  // The record speaks to the seller; the log keeps the cause support reads.
  for (const auto& row : rows) EXPECT_EQ(row[6], "失败: 返回的 id 为空，下次再上架");
  EXPECT_EQ(lines_with(log_text(), "data.id is null, released again next time"),
            static_cast<std::size_t>(pending))
      << log_text();
  const std::string counts =
      "released 0, failed " + std::to_string(pending) + ", skipped " + std::to_string(47 - pending);
  EXPECT_NE(log_text().find(" timed run end: 47 products loaded, " + counts + "\n"),
            std::string::npos)
      << log_text();
  const std::string tip = local_to_utf8_text(window_.tooltip(Control::Button4));
  EXPECT_NE(tip.find("，上架 0 个，失败 " + std::to_string(pending) + " 个"), std::string::npos)
      << tip;
}

TEST_F(JournalFlowTest, AWalkKilledInItsMiddleLeavesEveryFinishedLineWhole) {
  const pid_t child = [] {
    pid_t pid = 0;
    char name[] = QUILLAX_JOURNAL_WALK;
    char count[] = "5";
    char* argv[] = {name, count, nullptr};
    return ::posix_spawn(&pid, name, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
  }();
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  const auto rows = record_lines(month_file());
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(market_.requests_to("/api/plan-market/order-page/release").size(), 5u);
  for (const auto& row : rows) EXPECT_FALSE(row[6].starts_with("失败"));
}

TEST_F(JournalFlowTest, ARecordFolderThatCannotBeWrittenNeverStopsTheWalkAndTheLogSaysWhy) {
  // The records folder is a file.
  fs::create_directories(folder_ / "data/quillax");
  std::ofstream(folder_ / "data/quillax/records") << "in the way";
  Journal journal(platform::system_files());
  journal.open();
  const Handlers handlers = program_handlers(journal);
  log_in_and_load(handlers);
  handlers.button3(window_, state_);

  ASSERT_EQ(ui_.messages().size(), 2u);  // the welcome, then the end of the walk
  EXPECT_EQ(ui_.messages()[1].text, gbk("已全部上架"));
  const std::vector<Text> after = column(2);
  EXPECT_EQ(std::count(after.begin(), after.end(), "null"), 0);
  const std::string log = log_text();
  const std::string why =
      " record: cannot write the release record: " + (folder_ / "data/quillax/records").string() +
      ": not a folder\n";
  EXPECT_NE(log.find(why), std::string::npos) << log;
  // Told once, not once per product.
  EXPECT_EQ(log.find(why), log.rfind(why));
}

TEST_F(JournalFlowTest, TheArmedButtonsTooltipTellsTheNextRunAndWhatTheLastOneDid) {
  Journal journal(platform::system_files());
  journal.open();
  const Handlers handlers = program_handlers(journal);
  window_.on_event(Control::Timer1, [&] { handlers.timer1(window_, state_); });
  log_in_and_load(handlers);
  window_.set_text(Control::Edit3, "1");
  handlers.button4(window_, state_);
  ASSERT_FALSE(window_.enabled(Control::Button4));
  const std::string armed = local_to_utf8_text(window_.tooltip(Control::Button4));
  EXPECT_TRUE(std::regex_match(
      armed, std::regex("下次运行：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\r\n上次运行：尚未运行")))
      << armed;

  ui_.advance(60000);  // the first run: every product of the list is still pending
  const std::string ran = local_to_utf8_text(window_.tooltip(Control::Button4));
  EXPECT_TRUE(std::regex_match(ran, std::regex("下次运行：.*\r\n上次运行：\\d{4}-\\d\\d-\\d\\d "
                                               "\\d\\d:\\d\\d，上架 \\d+ 个，失败 0 个")))
      << ran;
  EXPECT_EQ(ran.find("上架 0 个"), std::string::npos);
  const auto rows = record_lines(month_file());
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) EXPECT_EQ(row[7], "定时");
  EXPECT_NE(log_text().find(" timed run end: 47 products loaded, released "), std::string::npos);
}

// A timer armed with the interval 0 never runs, and its tooltip says so.
TEST_F(JournalFlowTest, AnArmedTimerThatNeverRunsSaysSoInItsTooltip) {
  Journal journal(platform::system_files());
  journal.open();
  const Handlers handlers = program_handlers(journal);
  window_.on_event(Control::Timer1, [&] { handlers.timer1(window_, state_); });
  log_in_and_load(handlers);
  window_.set_text(Control::Edit3, "0");
  handlers.button4(window_, state_);
  ASSERT_FALSE(window_.enabled(Control::Button4));
  const std::string never = "定时更新已开启，但间隔不是正数，不会运行\r\n上次运行：尚未运行";
  EXPECT_EQ(local_to_utf8_text(window_.tooltip(Control::Button4)), never);
  ui_.advance(3 * 60000);
  EXPECT_TRUE(market_.requests_to(kReleasePath).empty());
  EXPECT_EQ(local_to_utf8_text(window_.tooltip(Control::Button4)), never);
  EXPECT_NE(log_text().find(" timed update armed: every 0 minutes, which never runs\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quillax::testing
