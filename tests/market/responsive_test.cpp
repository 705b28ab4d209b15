// The window during an exchange and after a close, over the in-memory window: an exchange asked
// for on the window's thread runs on the worker while the window handles events, a click that
// comes meanwhile runs only after the answer, and a close gives the exchange up and ends the
// command, with nothing more sent; a close in the middle of a huge catalogue page ends the walk
// at once.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "market/market_fixture.h"
#include "market/marketplace.h"
#include "support/diagnostic_lines.h"
#include "support/stalling_server.h"

namespace quillax::testing {
namespace {

constexpr char kProductsPath[] = "/api/plan-market/supplier/products";

// Two products on one page, each answer of the stalling marketplace.
constexpr char kTwoProducts[] =
    R"({"data":{"last_page":1,"data":[{"id":7,"title":"a","added":null},)"
    R"({"id":8,"title":"b","added":1}]}})";

using ResponsiveTest = MarketTest;

// The click comes while the first page is awaited; it runs at the first event processing after
// the answer (the walk's pause), as when the window's thread was blocked, and the requests are
// those of a walk without it.
TEST_F(ResponsiveTest, ClickDuringAnExchangeRunsAfterTheAnswer) {
  StallingServer market(kTwoProducts);
  const ScopedEnv host("QUILLAX_MARKET_HOST", market.host());
  struct Seen {
    bool in_exchange = true;
    std::size_t requests = 0;
  };
  std::vector<Seen> clicks;
  window_.on_event(Control::Button3, [&] {
    clicks.push_back({ui_.in_exchange(), market.requests()});
  });
  bool clicked = false;
  ui_.on_exchange_wait([&] {
    if (clicked || market.requests() == 0) return;
    clicked = true;
    ui_.click(window_.id(Control::Button3));
    EXPECT_TRUE(clicks.empty());  // held, not run inside the exchange
    market.open();
  });
  load_products(window_, state_.market.cookie_jar, "9");

  EXPECT_GE(ui_.exchanges_waited(), 2);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_FALSE(clicks[0].in_exchange);
  EXPECT_EQ(clicks[0].requests, 1u);  // after the first answer, before the second request
  EXPECT_EQ(market.requests(), 2u);
  EXPECT_EQ(window_.list_row_count(), 2);
}

// Closed while the answer stalls: the exchange is given up (the stall is 10 s; the command ends
// long before), the log says so once, the list stays empty and nothing more is sent.
TEST_F(ResponsiveTest, CloseDuringAStalledExchangeEndsTheCommandSendingNothingMore) {
  StallingServer market(kTwoProducts);
  const ScopedEnv host("QUILLAX_MARKET_HOST", market.host());
  const DiagnosticLines diagnostics;
  ui_.on_exchange_wait([&] {
    if (!ui_.closed() && market.requests() == 1) ui_.close_window();
  });
  const auto start = std::chrono::steady_clock::now();
  load_products(window_, state_.market.cookie_jar, "9");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(market.requests(), 1u);
  EXPECT_EQ(window_.list_row_count(), 0);
  const std::string given_up = "exchange: given up, the window closed while it was under way";
  EXPECT_EQ(std::count(diagnostics.lines.begin(), diagnostics.lines.end(), given_up), 1)
      << ::testing::PrintToString(diagnostics.lines);
}

// A page of 50 000 products: a close while its rows go in ends the walk at the next row.
TEST_F(ResponsiveTest, CloseDuringAHugePageEndsTheRowsAtOnce) {
  std::string page = R"({"data":{"last_page":2,"data":[)";
  for (int i = 1; i <= 50000; ++i) {
    if (i > 1) page += ',';
    page += R"({"id":)" + std::to_string(i) + R"(,"title":"p","added":null})";
  }
  page += "]}}";
  answer(kProductsPath, page);
  ui_.on_process_events([&] {
    if (window_.list_row_count() == 1000) ui_.close_window();
  });
  load_products(window_, state_.market.cookie_jar, "9");
  EXPECT_TRUE(ui_.closed());
  EXPECT_EQ(window_.list_row_count(), 1000);
  EXPECT_EQ(market_.requests().size(), 2u);  // page 1 twice; page 2 never asked for
}

// An answer is read off the window's thread, through the same wait as its exchange: a close
// that comes while the answer is read (the second wait, after the exchange's) is taken there,
// and the command ends as after any close. Read on the window's thread, the welcome box would
// be shown and the registration sent, or the shop's link opened.
TEST_F(ResponsiveTest, CloseWhileAnAnswerIsReadIsTakenBeforeTheCommandGoesOn) {
  struct Case {
    const char* name;
    std::function<void(MainWindow&, ProcessState&)> command;
  };
  const Case cases[] = {
      {"login",
       [](MainWindow& window, ProcessState& state) { login_command(window, state.market); }},
      {"shop", [](MainWindow& window, ProcessState& state) { shop_command(window, state.market); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market_.reset();
    answer("/api/plan-market/user/shop",
           R"({"msg":{"code":0},"data":{"shop_id":"5","shop_name":"s"}})");
    FakeUi ui;
    MainWindow window(ui);
    window.create();
    window.set_text(Control::Edit1, demo::kDemoAccount);
    window.set_text(Control::Edit2, demo::kDemoPassword);
    ProcessState state;
    ui.on_exchange_wait([&] {
      if (ui.exchanges_waited() == 2 && !ui.closed()) ui.close_window();
    });
    c.command(window, state);
    EXPECT_TRUE(ui.closed());
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_TRUE(ui.opened_urls().empty());
    EXPECT_EQ(market_.requests().size(), 1u);
  }
}

// The seller closes the window while the login's welcome box is open: the shop is not
// registered with the supplier and no supplier list is asked for. The command stops by itself;
// on the window's thread a closed window also gives up any exchange it would start.
TEST_F(ResponsiveTest, CloseWhileTheWelcomeBoxIsOpenSendsNoRegistration) {
  for (const bool keep_alive : {false, true}) {
    SCOPED_TRACE(keep_alive ? "exchanges on the worker" : "exchanges in place");
    market_.reset();
    FakeUi ui;
    ui.keep_alive_during_exchanges(keep_alive);
    MainWindow window(ui);
    window.create();
    ProcessState state;
    ui.on_message([&](const ShownMessage& shown) {
      if (shown.caption == gbk("登录成功")) ui.close_window();
      return platform::MessageButton::cancel;
    });
    window.set_text(Control::Edit1, demo::kDemoAccount);
    window.set_text(Control::Edit2, demo::kDemoPassword);
    login_command(window, state.market);
    ASSERT_EQ(ui.messages().size(), 1u);
    ASSERT_EQ(market_.requests().size(), 1u);
    EXPECT_EQ(market_.requests()[0].path, "/api/plan-market/shop/login");
  }
}

}  // namespace
}  // namespace quillax::testing
