// A resumed start, through the program's handlers against the demo marketplace, with the settings
// on the in-memory files, the password in the fake credential store and the flow's timer on the
// in-memory window's virtual clock: it logs in, selects the kept supplier and arms the timer with
// no box; retries an unreachable marketplace on the schedule; waits for a locked store; stops
// with the window left to the seller when it must; and a second copy ends by itself.
#include "app/resumed_start.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "app/resume_choice.h"
#include "app/timed_alerts.h"
#include "app/timed_update.h"
#include "form/quiet_boxes.h"
#include "http/encodings.h"
#include "market/hosts.h"
#include "market/market_fixture.h"
#include "support/diagnostic_lines.h"
#include "support/fake_credentials.h"
#include "support/fake_files.h"
#include "support/fake_guards.h"
#include "support/fake_notifier.h"

namespace quillax::testing {
namespace {

constexpr int kMinute = 60000;
constexpr int kStorePoll = 5000;
constexpr int kFirstTick = 100;
constexpr int kSupplier = 10587;  // 蓝海通信, the demo's second supplier (the first is selected)
constexpr char kLoginPath[] = "/api/plan-market/shop/login";

class ResumedStartTest : public MarketTest {
 public:  // the table's cases prepare it
  ResumedStartTest()
      : journal_(files_),
        alerts_(notifier_),
        handlers_(with_timed_alerts(program_handlers(journal_), journal_, alerts_)),
        start_(files_, store_, &alerts_, {kMinute, kStorePoll, kFirstTick}) {}

  void SetUp() override {
    MarketTest::SetUp();
    state_.timed.claims = &claims_;
    state_.timed.keep_awake = &awake_;
    window_.on_event(Control::Timer1, [this] { handlers_.timer1(window_, state_); });
  }

  // What the seller kept before the restart.
  void keep(int supplier = kSupplier, const std::string& password = demo::kDemoPassword) {
    std::string error;
    ASSERT_TRUE(save_resume_settings(
        files_, {market_host(), demo::kDemoAccount, supplier, gbk("蓝海通信"), "3"}, error))
        << error;
    store_.kept[{local_to_utf8_text(market_host()), demo::kDemoAccount}] = password;
  }

  // The program's start with --resume: the flow bound as main() binds it, its first tick run.
  void begin() {
    start_.begin(window_, state_, handlers_.button1, handlers_.button4);
    ui_.advance(kFirstTick);
  }

  int flow_period() const { return ui_.timer_period(start_.timer()); }
  int logins() const { return static_cast<int>(market_.requests_to(kLoginPath).size()); }
  int lines_with(const std::string& part) const {
    return static_cast<int>(std::ranges::count_if(
        lines_.lines, [&](const std::string& line) { return line.find(part) != line.npos; }));
  }
  bool armed() const { return !window_.enabled(Control::Button4); }

  void expect_armed() {
    EXPECT_EQ(start_.stage(), ResumedStart::Stage::armed);
    EXPECT_TRUE(armed());
    EXPECT_EQ(window_.text(Control::Button4), gbk("已开启定时"));
    EXPECT_EQ(window_.timer_period(), 3 * kMinute);
    EXPECT_EQ(window_.text(Control::Edit3), "3");
    EXPECT_EQ(window_.combo_value(window_.combo_selection()), kSupplier);
    EXPECT_EQ(window_.text(Control::Edit1), demo::kDemoAccount);
    EXPECT_TRUE(awake_.held);
    EXPECT_TRUE(claims_.held.contains(timed_update_claim(market_host(), demo::kDemoAccount)));
    EXPECT_FALSE(window_.tooltip(Control::Button4).empty());
    EXPECT_EQ(flow_period(), 0);
  }

  // Nothing waited for a person, and the password went to no line.
  void expect_quiet() {
    EXPECT_TRUE(ui_.messages().empty());
    for (const std::string& line : lines_.lines) {
      EXPECT_EQ(line.find(demo::kDemoPassword), line.npos) << line;
      EXPECT_EQ(line.find("wrong-password"), line.npos) << line;
    }
  }

  DiagnosticLines lines_;
  FakeFiles files_;
  FakeCredentialStore store_;
  FakeNotifier notifier_;
  FakeClaims claims_;
  FakeKeepAwake awake_;
  Journal journal_;
  TimedAlerts alerts_;
  Handlers handlers_;
  ResumedStart start_;
};

TEST_F(ResumedStartTest, LogsInSelectsTheKeptSupplierAndArmsTheTimerWithoutABox) {
  keep();
  start_.begin(window_, state_, handlers_.button1, handlers_.button4);
  // Nothing before the loop runs: the window shows first.
  EXPECT_EQ(logins(), 0);
  ui_.advance(kFirstTick);

  expect_armed();
  EXPECT_EQ(start_.attempts(), 1);
  // The requests of 按钮1: login, registration, supplier list.
  const std::vector<demo::LoggedRequest> requests = market_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, kLoginPath);
  EXPECT_EQ(requests[1].path, "/api/plan-market/supplier/add");
  EXPECT_EQ(requests[2].path, "/api/qlx/supplier/list");
  // The welcome box went to the log instead of the screen.
  EXPECT_EQ(lines_with("box 登录成功 not shown: 尊敬的"), 1);
  EXPECT_EQ(lines_with("command 登录 end: logged in"), 1);
  EXPECT_EQ(lines_with("timed update armed: every 3 minutes"), 1);
  expect_quiet();
  EXPECT_TRUE(notifier_.notices.empty());
  ASSERT_TRUE(notifier_.icon.has_value());

  // The first timed run comes on the timer, for the kept supplier.
  ui_.advance(3 * kMinute + 20000);
  EXPECT_EQ(lines_with("timed run start: supplier 10587"), 1);
}

TEST_F(ResumedStartTest, AnUnreachableMarketplaceIsTriedAgainOnTheSchedule) {
  keep();
  market_.set_faults({1.0, 7});
  begin();
  std::vector<int> waits;
  for (int attempt = 1; attempt <= 7; ++attempt) {
    ASSERT_EQ(start_.stage(), ResumedStart::Stage::waiting_network) << attempt;
    EXPECT_EQ(start_.attempts(), attempt);
    // Between attempts the window is as a person finds it: not logged in, no password shown.
    EXPECT_TRUE(window_.text(Control::Edit2).empty());
    EXPECT_TRUE(window_.enabled(Control::Button4));
    waits.push_back(flow_period() / kMinute);
    if (attempt < 7) ui_.advance(flow_period());
  }
  EXPECT_EQ(waits, (std::vector<int>{1, 2, 5, 10, 30, 30, 30}));
  EXPECT_EQ(lines_with("attempt 2 in 1 minute"), 1);
  EXPECT_EQ(lines_with("attempt 3 in 2 minutes"), 1);
  EXPECT_EQ(lines_with("attempt 6 in 30 minutes"), 1);
  // Told once, when the waits reached their longest.
  ASSERT_EQ(notifier_.notices.size(), 1u);
  EXPECT_EQ(notifier_.notices[0].summary, "定时更新失败");

  market_.set_faults({});
  ui_.advance(flow_period());
  expect_armed();
  EXPECT_EQ(start_.attempts(), 8);
  expect_quiet();
}

// What stops a resumed start, and what it finds.
struct StopCase {
  const char* name;
  void (*prepare)(ResumedStartTest&);
  int logins;
  bool logged_in;
  bool told;  // the desktop hears of it
  const char* line;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ResumedStopTest : public ResumedStartTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ResumedStopTest, LeavesTheWindowToTheSeller) {
  const StopCase& c = GetParam();
  c.prepare(*this);
  begin();
  ui_.advance(2 * 60 * kMinute);  // nothing more comes of it

  EXPECT_EQ(start_.stage(), ResumedStart::Stage::stopped);
  EXPECT_EQ(logins(), c.logins);
  EXPECT_EQ(!state_.market.cookie_jar.empty(), c.logged_in);
  EXPECT_EQ(lines_with(c.line), 1);
  EXPECT_FALSE(armed());
  EXPECT_EQ(window_.text(Control::Button4), gbk("定时更新"));
  EXPECT_EQ(window_.timer_period(), 0);
  EXPECT_EQ(flow_period(), 0);
  if (!c.logged_in) {
    EXPECT_TRUE(window_.text(Control::Edit2).empty());
  }
  EXPECT_FALSE(ui_.closed());
  ASSERT_EQ(notifier_.notices.size(), c.told ? 1u : 0u);
  if (c.told) {
    EXPECT_EQ(notifier_.notices[0].summary, "定时更新失败");
    // The seller's words, never the fallback of a cause nobody knows.
    EXPECT_EQ(notifier_.notices[0].body.find("网络错误"), std::string::npos)
        << notifier_.notices[0].body;
  }
  expect_quiet();
}

const StopCase kStopCases[] = {
    StopCase{"RefusedPassword",
             [](ResumedStartTest& fixture) { fixture.keep(kSupplier, "wrong-password"); }, 1, false,
             true, "stopped: the marketplace refused the login: "},
    StopCase{"SupplierNoLongerOffered", [](ResumedStartTest& fixture) { fixture.keep(99999); }, 1,
             true, true, "stopped: the kept supplier 99999 is no longer offered (4 suppliers)"},
    StopCase{"NoPasswordKept",
             [](ResumedStartTest& fixture) {
               fixture.keep();
               fixture.store_.kept.clear();
             },
             0, false, true, "stopped: no password kept for this shop"},
    StopCase{"NoStoreOnTheSystem",
             [](ResumedStartTest& fixture) {
               fixture.keep();
               fixture.store_.outcome = platform::StoreOutcome::no_store;
             },
             0, false, true, "stopped: the credential store could not be read"},
    StopCase{"NoSettingsKept", [](ResumedStartTest&) {}, 0, false, false,
             "stopped: no kept settings"},
    StopCase{"SettingsOfAnotherMarketplace",
             [](ResumedStartTest& fixture) {
               fixture.keep();
               std::string error;
               save_resume_settings(fixture.files_, {"other.example", "demo", kSupplier, "", "3"},
                                    error);
             },
             0, false, true, "stopped: the settings were kept for the marketplace other.example"}};

INSTANTIATE_TEST_SUITE_P(Causes, ResumedStopTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(ResumedStartTest, ALockedStoreIsWaitedForAndToldOnce) {
  keep();
  store_.outcome = platform::StoreOutcome::locked;
  begin();
  for (int look = 0; look < 3; ++look) {
    EXPECT_EQ(start_.stage(), ResumedStart::Stage::waiting_store);
    EXPECT_EQ(flow_period(), kStorePoll);
    ui_.advance(kStorePoll);
  }
  EXPECT_EQ(lines_with("the credential store is locked; waiting"), 1);
  EXPECT_EQ(logins(), 0);

  store_.outcome = platform::StoreOutcome::done;
  ui_.advance(kStorePoll);
  expect_armed();
  EXPECT_EQ(lines_with("the credential store is unlocked"), 1);
  expect_quiet();
}

TEST_F(ResumedStartTest, ASecondCopyFindsTheClaimHeldAndEndsByItself) {
  keep();
  claims_.others.insert(timed_update_claim(market_host(), demo::kDemoAccount));
  // Bound as main() binds it: the setup before the window shows, then the announcement thread.
  bool announced = false;
  handlers_.announcement = [&announced](MainWindow&, ProcessState&) { announced = true; };
  const Handlers resumed = with_resumed_start(handlers_, start_);
  resumed.setup(window_, state_);
  EXPECT_EQ(start_.stage(), ResumedStart::Stage::ended);
  resumed.announcement(window_, state_);
  EXPECT_FALSE(announced);
  EXPECT_FALSE(ui_.closed());
  ui_.advance(1);
  EXPECT_TRUE(ui_.closed());
  EXPECT_EQ(logins(), 0);
  EXPECT_EQ(store_.calls, 0);
  EXPECT_EQ(lines_with("another running copy keeps the timed update of this shop"), 1);
  expect_quiet();
}

TEST_F(ResumedStartTest, TheFirstCopyStillShowsItsAnnouncement) {
  keep();
  bool announced = false;
  handlers_.announcement = [&announced](MainWindow&, ProcessState&) { announced = true; };
  const Handlers resumed = with_resumed_start(handlers_, start_);
  resumed.setup(window_, state_);
  resumed.announcement(window_, state_);
  EXPECT_TRUE(announced);
  ui_.advance(kFirstTick);
  expect_armed();
}

TEST_F(ResumedStartTest, ASellerWhoLogsInDuringTheWaitsTakesOver) {
  keep();
  market_.set_faults({1.0, 7});
  begin();
  ASSERT_EQ(start_.stage(), ResumedStart::Stage::waiting_network);
  market_.set_faults({});
  log_in();
  const int before = logins();
  ui_.advance(kMinute);
  EXPECT_EQ(start_.stage(), ResumedStart::Stage::stopped);
  EXPECT_EQ(logins(), before);
  EXPECT_FALSE(armed());
}

TEST_F(ResumedStartTest, QuietBoxesStayOnTheirThreadSoTheAnnouncementStillShows) {
  std::vector<Text> logged;
  const QuietBoxSink sink = [&](const Text& text, const Text&) { logged.push_back(text); };
  const ScopedQuietBoxes quiet(sink);
  EXPECT_EQ(window_.show_message("on the window's thread"), platform::MessageButton::ok);
  EXPECT_EQ(window_.show_message("yes or no", "", platform::MessageStyle::yes_no),
            platform::MessageButton::no);
  std::thread([this] {
    window_.show_message("from the announcement's thread", gbk("公告"));
  }).join();
  EXPECT_EQ(logged, (std::vector<Text>{"on the window's thread", "yes or no"}));
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].caption, gbk("公告"));
}

// The whole round: what 开机后自动恢复定时更新 kept in one run (the settings file, the password in
// the store) is what the next run, started with --resume, logs in with and arms.
TEST_F(ResumedStartTest, ResumesWhatTheSellersChoiceKeptInTheRunBefore) {
  {
    FakeUi ui;
    MainWindow window(ui);
    window.create();
    ProcessState state;
    FakeClaims claims;
    FakeKeepAwake awake;
    state.timed.claims = &claims;
    state.timed.keep_awake = &awake;
    FakeAutostart autostart;
    Handlers before =
        program_handlers(journal_, std::make_shared<ResumeChoice>(files_, store_, autostart));
    before.setup(window, state);
    window.set_text(Control::Edit1, demo::kDemoAccount);
    window.set_text(Control::Edit2, demo::kDemoPassword);
    before.button1(window, state);
    ASSERT_FALSE(state.market.cookie_jar.empty());
    window.combo_select(1);
    ASSERT_EQ(window.combo_value(1), kSupplier);
    window.set_text(Control::Edit3, "3");
    before.button4(window, state);
    ui.choose_context_item(window.id(Control::List1), 2);
    ASSERT_TRUE(autostart.entry);
    ASSERT_EQ(store_.kept.size(), 1u);
  }
  market_.reset();

  begin();
  expect_armed();
  EXPECT_EQ(logins(), 1);
  expect_quiet();
}

}  // namespace
}  // namespace quillax::testing
