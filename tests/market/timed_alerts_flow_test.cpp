// The timed update speaking to the desktop, through the program's handlers and the notifier's
// fake, against the demo marketplace: a failing marketplace is told once, a healed one once,
// releases that fail are told with their count, manual commands never notify, and the timer's
// icon carries 按钮4's tooltip and the menu.
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "app/timed_alerts.h"
#include "http/encodings.h"
#include "market/market_fixture.h"
#include "market/marketplace.h"
#include "platform/files.h"
#include "support/fake_notifier.h"

namespace quillax::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kReleasePath[] = "/api/plan-market/order-page/release";

class TimedAlertsFlowTest : public MarketTest {
 protected:
  TimedAlertsFlowTest()
      : folder_(fs::temp_directory_path() /
                ("quillax-alerts-" + std::to_string(::getpid()) + "-" + std::to_string(++made_))),
        data_("XDG_DATA_HOME", (folder_ / "data").string()),
        state_home_("XDG_STATE_HOME", (folder_ / "state").string()),
        journal_(platform::system_files()),
        alerts_(notifier_),
        handlers_(with_timed_alerts(program_handlers(journal_), journal_, alerts_)) {
    fs::create_directories(folder_);
  }
  ~TimedAlertsFlowTest() override { fs::remove_all(folder_); }

  void SetUp() override {
    MarketTest::SetUp();
    window_.on_event(Control::Timer1, [this] { handlers_.timer1(window_, state_); });
    window_.set_text(Control::Edit1, demo::kDemoAccount);
    window_.set_text(Control::Edit2, demo::kDemoPassword);
    handlers_.button1(window_, state_);
    ASSERT_FALSE(state_.market.cookie_jar.empty());
  }

  // Arms the timer at one minute.
  void arm() {
    window_.set_text(Control::Edit3, "1");
    handlers_.button4(window_, state_);
    ASSERT_FALSE(window_.enabled(Control::Button4));
  }

  std::string button4_tooltip() const {
    return local_to_utf8_text(window_.tooltip(Control::Button4));
  }

  static inline int made_ = 0;
  fs::path folder_;
  ScopedEnv data_;
  ScopedEnv state_home_;
  Journal journal_;
  FakeNotifier notifier_;
  TimedAlerts alerts_;
  Handlers handlers_;
};

TEST_F(TimedAlertsFlowTest, AFailingMarketplaceIsToldOnceAndItsRecoveryOnce) {
  // Manual commands against the failing marketplace speak through their boxes only.
  market_.set_faults({1.0, 7});
  handlers_.button2(window_, state_);
  handlers_.button3(window_, state_);
  EXPECT_TRUE(notifier_.notices.empty());
  EXPECT_FALSE(notifier_.icon.has_value());

  ASSERT_NO_FATAL_FAILURE(arm());
  ASSERT_TRUE(notifier_.icon.has_value());
  EXPECT_EQ(notifier_.icon->tooltip, button4_tooltip());
  EXPECT_EQ(notifier_.icon->menu,
            (std::vector<std::string>{"显示窗口", "打开上架记录", "打开日志"}));

  ui_.advance(60000);
  ASSERT_EQ(notifier_.notices.size(), 1u);
  EXPECT_EQ(notifier_.notices[0].summary, "定时更新失败");
  EXPECT_TRUE(notifier_.notices[0].failure);
  const std::string body = notifier_.notices[0].body;
  EXPECT_NE(body.find(local_to_utf8_text(window_.combo_text(0))), std::string::npos) << body;
  EXPECT_NE(body.find("\n产品列表读取失败 ("), std::string::npos) << body;
  // The tooltip and the icon tell the same cause in the same words.
  EXPECT_NE(button4_tooltip().find("产品列表读取失败"), std::string::npos) << button4_tooltip();
  EXPECT_EQ(notifier_.icon->tooltip, button4_tooltip());

  // The marketplace goes on failing, each time in its own way: nothing more is told.
  ui_.advance(60000);
  ui_.advance(60000);
  EXPECT_EQ(notifier_.notices.size(), 1u);

  market_.set_faults({});
  ui_.advance(60000);
  ASSERT_EQ(notifier_.notices.size(), 2u);
  EXPECT_EQ(notifier_.notices[1].summary, "定时更新已恢复");
  EXPECT_FALSE(notifier_.notices[1].failure);
  ui_.advance(60000);
  EXPECT_EQ(notifier_.notices.size(), 2u);
  EXPECT_TRUE(notifier_.icon.has_value());

  // The icon's menu opens the record's folder and the log's.
  notifier_.icon->chosen(1);
  notifier_.icon->chosen(2);
  ASSERT_EQ(ui_.opened_folders().size(), 2u);
  EXPECT_EQ(ui_.opened_folders()[0], (folder_ / "data/quillax/records").string());
  EXPECT_EQ(ui_.opened_folders()[1], (folder_ / "state/quillax").string());
}

TEST_F(TimedAlertsFlowTest, ReleasesThatFailAreToldWithTheirCountOnce) {
  ASSERT_NO_FATAL_FAILURE(arm());
  ui_.advance(60000);  // releases what the shop lacks
  EXPECT_TRUE(notifier_.notices.empty());

  const long long supplier = window_.combo_value(0);
  market_.add_product(supplier);
  market_.add_product(supplier);
  demo::ScriptedAnswer busy;
  busy.status = 503;
  busy.body = "<html>busy</html>";
  market_.set_answer(kReleasePath, busy);
  ui_.advance(60000);
  ASSERT_EQ(notifier_.notices.size(), 1u);
  EXPECT_EQ(notifier_.notices[0].summary, "上架失败 2 个");
  EXPECT_TRUE(notifier_.notices[0].body.ends_with("\n上架请求失败 (HTTP 503)"))
      << notifier_.notices[0].body;
  EXPECT_NE(button4_tooltip().find("失败 2 个：上架请求失败 (HTTP 503)"), std::string::npos)
      << button4_tooltip();

  market_.add_product(supplier);
  ui_.advance(60000);  // three fail now
  EXPECT_EQ(notifier_.notices.size(), 1u);
}

// Why a catalogue did not come, as the log and the notification take it.
TEST_F(MarketTest, ACatalogueThatDoesNotComeTellsWhy) {
  struct Case {
    const char* name;
    const char* shop_id;
    bool dead_host;
    const char* scripted;  // the products page's answer; empty: the marketplace's own
    const char* want;
  };
  const Case cases[] = {
      {"every page came", "10231", false, "", ""},
      {"no such supplier", "9", false, "",
       "catalogue: no data.data in the answer, msg.code 40004, msg.info 供应商不存在"},
      {"nobody listens", "10231", true, "", "catalogue: connection refused or unreachable"},
      {"not JSON", "10231", false, "<html>busy</html>", "catalogue: no data.data in the answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market_.reset();
    log_in();
    if (c.scripted[0] != '\0') answer("/api/plan-market/supplier/products", c.scripted);
    const ScopedEnv host("QUILLAX_MARKET_HOST", c.dead_host ? kDeadHost : market_.market_host());
    std::string cause;
    load_products(window_, state_.market.cookie_jar, c.shop_id, &cause);
    EXPECT_EQ(cause, c.want);
  }
}

}  // namespace
}  // namespace quillax::testing
