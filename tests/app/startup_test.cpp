/*
 * Drives run_program over FakeUi with stub handlers and checks the order in which it runs things
 * and what it leaves behind. The first test binds login, tick and announcement handlers and
 * scripts clicks and fake time inside ui.on_run. After run_program returns, it checks the event
 * log, the thread the announcement ran on, the box's answer and that the cookie jar was emptied.
 * The second test points the notice host at a SlowListener, silent and then trickling, and checks
 * that closing the window ends run_program within three seconds with no box shown.
 */
#include "app/startup.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/program_handlers.h"
#include "platform/codepage.h"
#include "support/fake_ui.h"
#include "support/slow_listener.h"

namespace quillax {
namespace {

using testing::FakeUi;

TEST(Startup, RunsInOrderAndReleasesTheCookieJar) {
  // UTF-8 is set before the run so that the GBK check inside on_run shows run_program itself
  // switched the local code page.
  platform::set_local_code_page(platform::kUtf8CodePage);
  FakeUi ui;
  ProcessState state;
  state.market.cookie_jar = "sid=1";

  std::atomic<bool> announced_on_worker{false};
  const std::thread::id window_thread = std::this_thread::get_id();
  std::vector<std::string> events;
  MainWindow* seen = nullptr;

  Handlers handlers;
  handlers.button1 = [&](MainWindow& window, ProcessState& s) {
    seen = &window;
    events.push_back("login with " + s.market.cookie_jar);
  };
  handlers.timer1 = [&](MainWindow&, ProcessState&) { events.push_back("tick"); };
  handlers.announcement = [&](MainWindow& window, ProcessState&) {
    // Atomic because it is written on whichever thread runs the announcement and read here after
    // run_program returns.
    announced_on_worker = std::this_thread::get_id() != window_thread;
    if (window.show_message(gbk("公告"), gbk("公告"), MessageStyle::yes_no) == MessageButton::yes) {
      window.open_url("http://notice.example/a");
    }
  };
  // Queued before the run so the announcement's yes/no box is answered yes, which leads to the
  // open_url call and the single opened URL checked below.
  ui.answer_next(MessageButton::yes);
  ui.on_run([&] {
    EXPECT_TRUE(ui.shown());
    EXPECT_EQ(platform::local_code_page(), platform::kGbkCodePage);
    ASSERT_NE(ui.control_count(), 0);
    // The fake numbers controls from 1 in the order the form makes them.
    ui.click(static_cast<int>(Control::Button1) + 1);
    ui.click(static_cast<int>(Control::Button2) + 1);  // unbound: nothing happens
    // Sixty idle seconds with no tick: 时钟1 has no period until the timed update is armed, and a
    // tick would add "tick" to the events compared below.
    ui.advance(60000);                                 // 时钟1 idle: no tick
  });

  EXPECT_EQ(run_program(ui, state, handlers), 0);
  EXPECT_EQ(ui.threads_started_hidden(), 0);  // the announcement starts once the window shows
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"login with sid=1"}));
  EXPECT_TRUE(announced_on_worker);
  const auto shown = ui.messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].on_window_thread);
  EXPECT_EQ(ui.opened_urls(), (std::vector<Text>{"http://notice.example/a"}));
  // Whatever the handlers did, the session cookie is gone once the program ends.
  EXPECT_TRUE(state.market.cookie_jar.empty());
}

// The window closes while the announcement is still being received: the program ends at once,
// whether the host says nothing or trickles a huge answer.
TEST(Startup, ClosingTheWindowEndsTheProgramWhateverTheAnnouncementHostDoes) {
  using testing::SlowListener;
  for (const SlowListener::Mode mode : {SlowListener::Mode::silent, SlowListener::Mode::trickle}) {
    SCOPED_TRACE(mode == SlowListener::Mode::silent ? "silent" : "trickling");
    SlowListener host(mode);
    ::setenv("QUILLAX_NOTICE_HOST", host.host().c_str(), 1);
    FakeUi ui;
    ProcessState state;
    std::chrono::steady_clock::time_point closed_at;
    ui.on_run([&] {
      ASSERT_TRUE(host.wait_for_request(std::chrono::seconds(20)));
      closed_at = std::chrono::steady_clock::now();
      ui.close_window();
    });
    EXPECT_EQ(run_program(ui, state, program_handlers()), 0);  // run() waits for the worker
    const auto took = std::chrono::steady_clock::now() - closed_at;
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_TRUE(ui.messages().empty());
    ::unsetenv("QUILLAX_NOTICE_HOST");
  }
}

}  // namespace
}  // namespace quillax
