// The timed update (按钮4, 时钟1) on the in-memory window's virtual clock.
#include "app/timed_update.h"

#include <functional>

#include "market/hosts.h"
#include "market/market_fixture.h"
#include "market/marketplace.h"
#include "support/fake_guards.h"

namespace quillax::testing {
namespace {

constexpr char kReleasePath[] = "/api/plan-market/order-page/release";

// Timer1 events go to timed_run, so each tick of the virtual clock makes one timed run against the
// fixture's market state.
class TimedUpdateTest : public MarketTest {
 protected:
  void SetUp() override {
    MarketTest::SetUp();
    window_.on_event(Control::Timer1, [this] { timed_run(window_, state_.market); });
  }
};

TEST(TimedUpdatePeriod, MinutesBecomeMillisecondsWithinThe32BitRange) {
  struct Case {
    const char* interval;
    int want;
  };
  // The result is whole minutes times 60000: 90 gives 5400000, 1.5 keeps only its 1, and " +2x"
  // reads past the space and the sign and stops at x. Zero, negative and unreadable text give 0.
  // 35791 minutes is 2147460000 ms, still under 2147483647, while 35792 would be 2147520000 and is
  // capped at kMaxTimerPeriod.
  const Case cases[] = {
      {"90", 5400000},
      {"1", 60000},
      {"1.5", 60000},
      {" +2x", 120000},
      {"0", 0},
      {"-5", 0},
      {"abc", 0},
      {"", 0},
      {"35791", 2147460000},
      {"35792", kMaxTimerPeriod},
      {"99999999999", kMaxTimerPeriod},
  };
  for (const Case& c : cases) EXPECT_EQ(timed_update_period(c.interval), c.want) << c.interval;
}

// With an empty cookie jar the click only raises the stop box, and the button keeps its label and
// state with no timer set.
TEST_F(TimedUpdateTest, BeforeALoginTheClickOnlyAsksForOne) {
  start_timed_update(window_, state_.market, state_.timed);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text, gbk("请先登录再开启定时更新"));
  EXPECT_EQ(ui_.messages()[0].caption, gbk("失败"));
  EXPECT_EQ(ui_.messages()[0].style, platform::MessageStyle::stop);
  EXPECT_TRUE(window_.enabled(Control::Button4));
  EXPECT_EQ(window_.text(Control::Button4), gbk("定时更新"));
  EXPECT_EQ(window_.timer_period(), 0);
}

// Any nonempty cookie jar passes the login check. "abc" yields period 0, yet the button is still
// disabled and relabeled, and ten days of virtual time bring no request because a zero period
// never ticks.
TEST_F(TimedUpdateTest, ABadIntervalStillDisablesTheButtonAndNeverRuns) {
  state_.market.cookie_jar = "qlx_session=x";
  window_.set_text(Control::Edit3, "abc");
  start_timed_update(window_, state_.market, state_.timed);
  EXPECT_FALSE(window_.enabled(Control::Button4));
  EXPECT_EQ(window_.text(Control::Button4), gbk("已开启定时"));
  ui_.advance(10 * 24 * 3600 * 1000);
  EXPECT_TRUE(market_.requests().empty());
}

TEST_F(TimedUpdateTest, EachTickReloadsAndReleasesWithoutAMessage) {
  log_in();
  window_.combo_select(1);  // 蓝海通信: 12 products, 3 of them already in the shop
  window_.set_text(Control::Edit3, "1");
  start_timed_update(window_, state_.market, state_.timed);
  EXPECT_EQ(window_.timer_period(), 60000);
  const std::size_t shown = ui_.messages().size();

  // 59999 ms runs nothing, and the one millisecond after it completes the first period.
  ui_.advance(59999);  // no run before one full period
  EXPECT_TRUE(market_.requests_to(kReleasePath).empty());
  ui_.advance(1);
  ASSERT_EQ(window_.list_row_count(), 12);
  // Of the 12 listed products, the 9 the shop lacks are released on the first tick, with no box
  // shown.
  EXPECT_EQ(market_.requests_to(kReleasePath).size(), 9u);
  // The catalogue request carries shop_id=10587 and starts at page 1.
  EXPECT_NE(market_.requests_to("/api/plan-market/supplier/products")[0].target.find(
                "&shop_id=10587&page=1&"),
            std::string::npos);
  for (const Text& status : column(2)) EXPECT_NE(status, "null");
  EXPECT_EQ(ui_.messages().size(), shown);
  // The run's pauses come in this order: 200, 500, then 10000 ms.
  EXPECT_EQ(ui_.pauses(), (std::vector<int>{200, 500, 10000}));

  // The next run finds nothing left to release.
  ui_.advance(60000);
  // The second tick adds no release, since nothing is left to release.
  EXPECT_EQ(market_.requests_to(kReleasePath).size(), 9u);
}

TEST(TimedUpdateClaim, OneNamePerAccountAndMarketplace) {
  const std::string name = timed_update_claim("market.example.com", "shop1");
  // The same on every system and in every version, so that any two copies exclude each other.
  EXPECT_EQ(name, "quillax-timed-update-867bfadadad68c33");
  // Letters in the host compare without case, while the account keeps its case. A port, another
  // host, the account moved into the host, or a GBK account each give a different name.
  EXPECT_EQ(name, timed_update_claim("Market.EXAMPLE.com", "shop1"));
  const std::string others[] = {
      timed_update_claim("market.example.com", "shop2"),
      timed_update_claim("market.example.com", "Shop1"),
      timed_update_claim("market.example.com:8443", "shop1"),
      timed_update_claim("other.example.com", "shop1"),
      timed_update_claim("market.example.comshop1", ""),
      timed_update_claim("market.example.com", gbk("店铺")),
  };
  for (const std::string& other : others) EXPECT_NE(other, name);
}

// What 按钮4 asks of the system after a login, and what it does with the answers.
TEST_F(TimedUpdateTest, AnArmedTimerHoldsTheShopAndKeepsTheMachineAwake) {
  // Each row fixes what the fakes answer and what start_timed_update must ask. A claim is sought
  // only when the interval gives a nonzero period, and keep-awake is asked only when such a timer
  // is armed.
  struct Case {
    const char* name;
    const char* interval;
    bool other_copy_times_the_shop;
    bool claims_available;
    bool system_stays_awake;
    bool want_claim;
    bool want_armed;
    bool want_keep_awake;
  };
  const Case cases[] = {
      {"the shop is free", "1", false, true, true, true, true, true},
      {"another copy times the shop", "1", true, true, true, true, false, false},
      {"claims cannot be asked", "1", false, false, true, true, true, true},
      {"the system will not stay awake", "1", false, true, false, true, true, true},
      {"an idle timer needs neither", "0", true, true, true, false, true, false},
      {"nor does a bad interval", "abc", true, true, true, false, true, false},
  };
  log_in();
  // Text typed into Edit1 after the login is ignored, and the claim is named from the account that
  // logged in.
  window_.set_text(Control::Edit1, "typed-after-the-login");  // the logged-in shop counts
  const std::string shop = timed_update_claim(market_host(), demo::kDemoAccount);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 按钮4 as the login left it.
    window_.set_enabled(Control::Button4, true);
    window_.set_text(Control::Button4, gbk("定时更新"));
    window_.set_timer_period(0);
    FakeKeepAwake keep_awake;
    FakeClaims claims;
    keep_awake.agree = c.system_stays_awake;
    claims.available = c.claims_available;
    // A claim already held by another copy is the only case that refuses arming: the box appears,
    // 按钮4 stays enabled and the timer stays at 0. An unavailable claim service or a refused
    // keep-awake still arms.
    if (c.other_copy_times_the_shop) claims.others.insert(shop);
    state_.timed.keep_awake = &keep_awake;
    state_.timed.claims = &claims;
    window_.set_text(Control::Edit3, c.interval);
    const std::size_t shown = ui_.messages().size();

    start_timed_update(window_, state_.market, state_.timed);

    EXPECT_EQ(claims.asked,
              c.want_claim ? std::vector<std::string>{shop} : std::vector<std::string>{});
    EXPECT_EQ(keep_awake.asked, c.want_keep_awake ? 1 : 0);
    if (c.want_armed) {
      EXPECT_EQ(ui_.messages().size(), shown);
      EXPECT_FALSE(window_.enabled(Control::Button4));
      EXPECT_EQ(window_.text(Control::Button4), gbk("已开启定时"));
      EXPECT_EQ(window_.timer_period(), timed_update_period(c.interval));
    } else {
      ASSERT_EQ(ui_.messages().size(), shown + 1);
      EXPECT_EQ(ui_.messages().back().text, gbk("该账号已在另一个窗口开启定时更新"));
      EXPECT_EQ(ui_.messages().back().caption, gbk("失败"));
      EXPECT_EQ(ui_.messages().back().style, platform::MessageStyle::stop);
      EXPECT_TRUE(window_.enabled(Control::Button4));
      EXPECT_EQ(window_.text(Control::Button4), gbk("定时更新"));
      EXPECT_EQ(window_.timer_period(), 0);
    }
    // The fakes live only for this iteration, so the pointers are cleared before the fakes are
    // destroyed.
    state_.timed.keep_awake = nullptr;
    state_.timed.claims = nullptr;
  }
}

// Closed in the middle of a timed run, the program sends nothing more: the catalogue walk and
// the release walk stop before their next exchange, and no later tick runs.
TEST_F(TimedUpdateTest, ClosingTheWindowMidRunSendsNothingMore) {
  constexpr char kProductsPath[] = "/api/plan-market/supplier/products";
  struct Case {
    const char* name;
    std::function<bool(const FakeUi&, const demo::DemoMarket&)> close_now;
    std::size_t want_product_requests;
    std::size_t want_releases;
  };
  // A close in the 500 ms pause leaves one catalogue request and no release. A close in the 10 s
  // pause leaves two catalogue requests and no release, and a close after the first release leaves
  // two and exactly one release.
  const Case cases[] = {
      {"during the catalogue's pause",
       [](const FakeUi& ui, const demo::DemoMarket&) { return ui.pauses().back() == 500; }, 1, 0},
      {"during the 10 s pause",
       [](const FakeUi& ui, const demo::DemoMarket&) { return ui.pauses().back() == 10000; }, 2, 0},
      {"after the first release",
       [](const FakeUi&, const demo::DemoMarket& market) {
         return market.requests_to(kReleasePath).size() == 1;
       },
       2, 1},
  };
  // Each case builds its own FakeUi, window and state, so closing that window leaves the fixture's
  // window untouched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUi ui;
    MainWindow window(ui);
    window.create();
    ProcessState state;
    window.on_event(Control::Timer1, [&] { timed_run(window, state.market); });
    market_.reset();
    window.set_text(Control::Edit1, demo::kDemoAccount);
    window.set_text(Control::Edit2, demo::kDemoPassword);
    login_command(window, state.market);
    window.combo_select(1);  // 12 products on one page, 9 of them not in the shop
    window.set_text(Control::Edit3, "1");
    start_timed_update(window, state.market, state.timed);

    std::size_t requests_at_close = 0;
    // The hook runs whenever events are processed. It closes the window once, at the moment the
    // case picks, and records how many requests the marketplace had by then.
    ui.on_process_events([&] {
      // pauses must be nonempty before the cases read back().
      if (!ui.closed() && !ui.pauses().empty() && c.close_now(ui, market_)) {
        ui.close_window();
        requests_at_close = market_.requests().size();
      }
    });
    // Three minutes is three one-minute ticks, of which only the first may run.
    ui.advance(3 * 60000);  // the first tick, and two more that must not run
    ASSERT_TRUE(ui.closed());
    // No exchange follows the close, neither within the run nor on the later ticks.
    EXPECT_EQ(market_.requests().size(), requests_at_close);
    EXPECT_EQ(market_.requests_to(kProductsPath).size(), c.want_product_requests);
    EXPECT_EQ(market_.requests_to(kReleasePath).size(), c.want_releases);
  }
}

}  // namespace
}  // namespace quillax::testing
