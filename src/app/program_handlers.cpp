/*
 * Builds the handler table the window runs. The plain overload binds each button and 时钟1 straight
 * to its marketplace command. The journal overloads start from that table and replace the command
 * entries with wrappers. These wrappers log start and end lines, pass a journal observer to the
 * release walks, and keep the timed state and 按钮4's tooltip up to date; a setup handler is added.
 * set_list_menu rebuilds the list's context menu whenever the resume choice may have changed, so
 * its mark follows the choice.
 */
#include "app/program_handlers.h"

#include <memory>
#include <string>

#include "app/resume_choice.h"
#include "app/session_renewal.h"
#include "app/timed_update.h"
#include "journal/time_text.h"
#include "market/marketplace.h"
#include "platform/diagnostics.h"

namespace quillax {
namespace {

using platform::diagnose;

// For example: released 3, failed 1, skipped 0.
std::string counts_text(const WalkCounts& walk) {
  return "released " + std::to_string(walk.released) + ", failed " + std::to_string(walk.failed) +
         ", skipped " + std::to_string(walk.skipped);
}

// The selected supplier as the log names it: its id only (names are the seller's business).
std::string supplier_text(const MainWindow& window) {
  return "supplier " + std::to_string(window.combo_value(window.combo_selection()));
}

}  // namespace

Handlers program_handlers() {
  Handlers handlers;
  handlers.button1 = [](MainWindow& window, ProcessState& state) {
    login_command(window, state.market);
  };
  handlers.button2 = [](MainWindow& window, ProcessState& state) {
    products_command(window, state.market);
  };
  handlers.button3 = [](MainWindow& window, ProcessState& state) {
    release_command(window, state.market);
  };
  handlers.button4 = [](MainWindow& window, ProcessState& state) {
    start_timed_update(window, state.market, state.timed);
  };
  handlers.button5 = [](MainWindow& window, ProcessState& state) {
    shop_command(window, state.market);
  };
  handlers.timer1 = [](MainWindow& window, ProcessState& state) {
    timed_run_renewing_session(window, state.market);
  };
  // The announcement touches no control and not the cookie jar.
  handlers.announcement = [](MainWindow& window, ProcessState&) { show_announcement(window); };
  return handlers;
}

namespace {

// 超级列表框1's context menu: the two folders, and the seller's choice with its mark as it stands.
void set_list_menu(MainWindow& window, ProcessState& state, Journal& journal,
                   const std::shared_ptr<ResumeChoice>& choice) {
  // Menu indices are 0 for the record folder, 1 for the log folder and 2 for the resume choice,
  // whose mark is read from choice->on() each time the menu is built.
  window.set_list_menu({gbk("打开上架记录"), gbk("打开日志"),
                        platform::MenuEntry(gbk(kResumeMenuEntry), choice->on())},
                       [&window, &state, &journal, choice](int index) {
                         // The menu is built anew after the toggle, since its mark is fixed when
                         // it is built.
                         if (index == 2) {
                           choice->toggle(window, state.market);
                           set_list_menu(window, state, journal, choice);
                           return;
                         }
                         // Any index other than 0 or 2 opens the log folder; an empty folder opens
                         // nothing.
                         const std::string folder =
                             index == 0 ? journal.record_folder() : journal.log_folder();
                         if (!folder.empty()) window.open_folder(folder);
                       });
}

}  // namespace

Handlers program_handlers(Journal& journal) {
  return program_handlers(journal, ResumeChoice::for_system(journal.files()));
}

Handlers program_handlers(Journal& journal, const std::shared_ptr<ResumeChoice>& choice) {
  // Starting from the plain table keeps the announcement handler; only the entries set below
  // differ.
  Handlers handlers = program_handlers();
  handlers.button1 = [&journal](MainWindow& window, ProcessState& state) {
    diagnose("command 登录 start");
    // A login counts only when the cookie jar is non-empty and differs from before the command;
    // the account is read from Edit1 before the command runs.
    const Text before = state.market.cookie_jar;
    const Text account = window.text(Control::Edit1);
    login_command(window, state.market);
    const bool logged_in = !state.market.cookie_jar.empty() && state.market.cookie_jar != before;
    if (logged_in) journal.set_account(account);
    diagnose(std::string("command 登录 end: ") +
             (logged_in ? "logged in, " + std::to_string(window.combo_count()) + " suppliers"
                        : "not logged in (the exchange line above says why)"));
  };
  handlers.button2 = [](MainWindow& window, ProcessState& state) {
    diagnose("command 获取产品 start: " + supplier_text(window));
    products_command(window, state.market);
    diagnose("command 获取产品 end: " + std::to_string(window.list_row_count()) +
             " products loaded");
  };
  handlers.button3 = [&journal](MainWindow& window, ProcessState& state) {
    diagnose("command 上架 start: " + std::to_string(window.list_row_count()) + " rows, " +
             supplier_text(window));
    const WalkCounts walk = release_command(window, state.market, journal.observer(window, false));
    diagnose("command 上架 end: " + counts_text(walk));
  };
  handlers.button4 = [&journal, choice](MainWindow& window, ProcessState& state) {
    TimedUpdateState& timed = state.timed;
    // When the click left 按钮4 enabled, nothing was armed, and the timed fields stay as they were.
    start_timed_update(window, state.market, timed);
    // Armed when the click disabled the button (it stays enabled without a login).
    if (window.enabled(Control::Button4)) return;
    timed.armed = true;
    timed.period_ms = window.timer_period();
    // next is now plus the timer's period; the tooltip and the log line are built from it.
    timed.next = journal::later(journal.files().now(), timed.period_ms);
    window.set_tooltip(Control::Button4, timed_update_tooltip(timed));
    // Integer division: a 90000 ms period logs as every 1 minutes, and a period of 0 or less logs
    // as never running.
    diagnose("timed update armed: every " + std::to_string(timed.period_ms / 60000) + " minutes" +
             (timed.period_ms > 0 ? ", first run at " + journal::iso_time(timed.next)
                                  : ", which never runs"));
    // A choice that could not keep the timed update is off again: the mark shows it.
    choice->timer_armed(window, state.market);
    // Rebuilt after timer_armed so the mark shows whether the choice stayed on.
    set_list_menu(window, state, journal, choice);
  };
  handlers.timer1 = [&journal](MainWindow& window, ProcessState& state) {
    TimedUpdateState& timed = state.timed;
    // Taken before the run: next counts from this tick, and last records when the run began, not
    // when it ended.
    const platform::LocalTime started = journal.files().now();
    // The timer counts its period from this tick.
    timed.next = journal::later(started, timed.period_ms);
    diagnose("timed run start: " + supplier_text(window));
    const TimedRunCounts counts =
        timed_run_renewing_session(window, state.market, journal.observer(window, true));
    diagnose("timed run end: " + std::to_string(counts.loaded) + " products loaded" +
             (counts.load_cause.empty() ? "" : " (" + counts.load_cause + ")") + ", " +
             counts_text(counts.walk));
    // These fields feed timed_update_tooltip, so they are set before the tooltip is rebuilt.
    timed.ran = true;
    timed.last = started;
    timed.last_walk = counts.walk;
    timed.last_load_cause = counts.load_cause;
    timed.last_release_cause = counts.release_cause;
    window.set_tooltip(Control::Button4, timed_update_tooltip(timed));
  };
  handlers.button5 = [](MainWindow& window, ProcessState& state) {
    diagnose("command 店铺 start");
    shop_command(window, state.market);
    diagnose("command 店铺 end");
  };
  handlers.setup = [&journal, choice](MainWindow& window, ProcessState& state) {
    // The choice is read from the settings file before the first menu is built, so the first mark
    // matches it.
    choice->load();
    set_list_menu(window, state, journal, choice);
  };
  return handlers;
}

}  // namespace quillax
