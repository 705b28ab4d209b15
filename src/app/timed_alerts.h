// What the timed update tells the desktop: one notification when a timed run goes wrong, none
// while the same failure goes on, and one when a run works again. Manual commands never notify
// (their boxes speak). And the timer's icon in the notification area while it is armed.
#pragma once

#include <optional>
#include <string>

#include "app/journal.h"
#include "app/startup.h"
#include "platform/files.h"
#include "platform/notifier.h"

namespace quillax {

// What a timed run came to, as the log words its causes (UTF-8).
struct TimedOutcome {
  std::string load_cause;  // why the catalogue (or a resumed start's login) failed; empty: fine
  int released = 0;
  int failed = 0;             // releases that failed
  std::string release_cause;  // the first failed release's cause
};

// The rule "once per failure, once on recovery". A failure is what went wrong: nothing could be
// loaded, or releases failed. The same failure again stays quiet, whatever its cause and the
// number of failed releases (a failing marketplace answers in many ways; 按钮4's tooltip has the
// latest); the other one is told. The first run without a failure after one is told once; runs
// that go well stay quiet.
class TimedAlertRule {
 public:
  // The notification after a run that started at `when` for the supplier `supplier` (its name,
  // UTF-8), or none: summary "定时更新失败" (nothing loaded) or "上架失败 N 个", body the time,
  // the supplier and the short cause; "定时更新已恢复" on recovery.
  std::optional<platform::Notice> after_run(const TimedOutcome& outcome,
                                            const platform::LocalTime& when,
                                            const std::string& supplier);

 private:
  std::string told_;  // the failure last told; empty while runs go well
};

// The desktop's side of the timed update: the rule and the notifier. main() owns one; its
// notifier must outlive it. Window's thread.
class TimedAlerts {
 public:
  explicit TimedAlerts(platform::Notifier& notifier) : notifier_(notifier) {}

  // Tells the desktop what a timed run came to, by the rule.
  void after_run(const TimedOutcome& outcome, const platform::LocalTime& when,
                 const std::string& supplier);
  // A start that resumed the timed update and could not log in (`cause` as the log words it,
  // e.g. "login: HTTP status 503"): told as a run that could load nothing.
  void after_resumed_login(const std::string& cause, const platform::LocalTime& when,
                           const std::string& supplier);

  platform::Notifier& notifier() { return notifier_; }

 private:
  platform::Notifier& notifier_;
  TimedAlertRule rule_;
};

// `handlers` with the timed update speaking to the desktop: once 按钮4 has armed the timer, the
// timer's icon (tooltip as 按钮4's, menu 显示窗口, 打开上架记录, 打开日志) until the program ends;
// after each timed run the tooltip brought up to date and the run's outcome (from
// state.timed) told through `alerts`. Wraps the handlers program_handlers(journal) made;
// `journal` and `alerts` must outlive the window.
Handlers with_timed_alerts(Handlers handlers, Journal& journal, TimedAlerts& alerts);

}  // namespace quillax
