/*
 * Turns the timed update's results into desktop notices. TimedAlertRule remembers in told_ which
 * failure, "load" or "release", it last reported, so after_run yields a notice only when the
 * failure changes or on the first clean run after one. TimedAlerts passes that notice to its
 * notifier. with_timed_alerts wraps the 按钮4 and 时钟1 handlers; after the inner handler, each shows
 * the tray icon, and the tick also builds a TimedOutcome from state.timed and runs it through the
 * rule.
 */
#include "app/timed_alerts.h"

#include <memory>
#include <utility>

#include "http/encodings.h"
#include "journal/cause_text.h"
#include "journal/time_text.h"

namespace quillax {

std::optional<platform::Notice> TimedAlertRule::after_run(const TimedOutcome& outcome,
                                                          const platform::LocalTime& when,
                                                          const std::string& supplier) {
  const std::string at = journal::short_time(when) + " " + supplier;
  platform::Notice notice;
  std::string failure;
  // A load failure outranks failed releases: a run that loaded nothing is told as a load failure
  // even when releases failed as well.
  if (!outcome.load_cause.empty()) {
    notice.summary = "定时更新失败";
    failure = journal::seller_cause(outcome.load_cause);
  } else if (outcome.failed > 0) {
    notice.summary = "上架失败 " + std::to_string(outcome.failed) + " 个";
    failure = journal::seller_cause(outcome.release_cause);
  } else {
    // A clean run while nothing was told stays quiet; the first clean run after a failure clears
    // told_ and reports recovery with the released count.
    if (told_.empty()) return std::nullopt;
    told_.clear();
    notice.summary = "定时更新已恢复";
    notice.body = at + "\n上架 " + std::to_string(outcome.released) + " 个";
    return notice;
  }
  // The same failure again: told already. What failed tells failures apart, not how many nor
  // the cause: a marketplace that fails answers in many ways, and the tooltip has the latest.
  const std::string key = outcome.load_cause.empty() ? "release" : "load";
  // Example: a release failure, then a load failure, then another load failure: the first two
  // notify, and the third matches told_ and returns nothing.
  if (key == told_) return std::nullopt;
  told_ = key;
  notice.failure = true;
  notice.body = at + "\n" + failure;
  return notice;
}

void TimedAlerts::after_run(const TimedOutcome& outcome, const platform::LocalTime& when,
                            const std::string& supplier) {
  if (auto notice = rule_.after_run(outcome, when, supplier)) notifier_.notify(*notice);
}

void TimedAlerts::after_resumed_login(const std::string& cause, const platform::LocalTime& when,
                                      const std::string& supplier) {
  TimedOutcome outcome;
  // An empty cause must still become a non-empty load_cause, or the rule would read the failed
  // login as a run that went well.
  outcome.load_cause = cause.empty() ? std::string("login: no response") : cause;
  after_run(outcome, when, supplier);
}

namespace {

// The timer's icon with 按钮4's tooltip and its menu.
platform::TrayIcon timer_icon(MainWindow& window, Journal& journal) {
  platform::TrayIcon icon;
  icon.tooltip = local_to_utf8_text(window.tooltip(Control::Button4));
  icon.menu = {"显示窗口", "打开上架记录", "打开日志"};
  // Index 1 opens the record folder and index 2 the log folder; any other index, 0 included, opens
  // nothing here.
  icon.chosen = [&window, &journal](int index) {
    const std::string folder = index == 1   ? journal.record_folder()
                               : index == 2 ? journal.log_folder()
                                            : std::string();
    if (!folder.empty()) window.open_folder(folder);
  };
  return icon;
}

}  // namespace

Handlers with_timed_alerts(Handlers handlers, Journal& journal, TimedAlerts& alerts) {
  if (handlers.button4) {
    handlers.button4 = [&journal, &alerts, inner = std::move(handlers.button4)](
                           MainWindow& window, ProcessState& state) {
      inner(window, state);
      // A zero or negative period arms a timer that never runs, so it gets no icon.
      if (state.timed.armed && state.timed.period_ms > 0) {
        alerts.notifier().show_icon(timer_icon(window, journal));
      }
    };
  }
  if (handlers.timer1) {
    handlers.timer1 = [&journal, &alerts, inner = std::move(handlers.timer1)](MainWindow& window,
                                                                              ProcessState& state) {
      inner(window, state);
      // A run cut short by the window's close tells nothing: the seller closed it.
      if (window.closed()) return;
      const TimedUpdateState& timed = state.timed;
      // The icon is rebuilt on each tick so that its tooltip copies 按钮4's current tooltip.
      alerts.notifier().show_icon(timer_icon(window, journal));
      TimedOutcome outcome;
      outcome.load_cause = timed.last_load_cause;
      outcome.released = timed.last_walk.released;
      outcome.failed = timed.last_walk.failed;
      outcome.release_cause = timed.last_release_cause;
      alerts.after_run(outcome, timed.last,
                       local_to_utf8_text(window.combo_text(window.combo_selection())));
    };
  }
  return handlers;
}

}  // namespace quillax
