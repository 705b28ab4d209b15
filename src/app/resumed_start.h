// A resumed start (`--resume`): once the window shows, the program does by itself what the seller
// did before the restart. It reads the kept settings and the password from the credential store,
// logs in through 按钮1's command, selects the kept supplier by its id, puts the interval into
// 编辑框3 and arms the timer through 按钮4's command. No box shows on this path: each goes to the
// log. A marketplace that cannot be reached is tried again on a schedule, a locked store is
// waited for; both on a timer of its own, so the window never waits on them. Whatever stops the
// flow leaves the window as the seller would find it, and says why in the log.
#pragma once

#include <string>

#include "app/resume_settings.h"
#include "app/startup.h"
#include "app/timed_alerts.h"
#include "platform/credential_store.h"
#include "platform/files.h"

namespace quillax {

// True when the command line asks for a resumed start: one of its arguments is "--resume".
bool resume_requested(int argc, const char* const* argv);

// How long the flow's waits are, in milliseconds.
struct ResumeTiming {
  int minute_ms = 60000;      // one minute of resume_retry_minutes' schedule
  int store_poll_ms = 10000;  // between two looks at a locked credential store
  int first_tick_ms = 100;    // from the loop's start to the flow's first step
};

// The timing of a program start: the defaults, with a minute of QUILLAX_RESUME_MINUTE_MS
// milliseconds when that variable holds a positive number (the tests' shortened schedule).
ResumeTiming resume_timing_from_environment();

// The flow's state machine. main() owns one; `files`, `store` and `alerts` (null: nothing is told
// to the desktop) must outlive the window. Window's thread.
class ResumedStart {
 public:
  enum class Stage {
    idle,             // begin() not called yet
    starting,         // the settings read and the shop claimed; the next step waits for the loop
    waiting_store,    // the credential store is locked; looked at again on the timer
    waiting_network,  // the marketplace was not reached; tried again on the timer
    armed,            // logged in, supplier selected, timer armed: done
    stopped,          // stopped with the window left to the seller (the log says why)
    ended,            // another copy times the shop: this one closes its window
  };

  ResumedStart(platform::Files& files, platform::CredentialStore& store, TimedAlerts* alerts,
               ResumeTiming timing = {});
  ResumedStart(const ResumedStart&) = delete;
  ResumedStart& operator=(const ResumedStart&) = delete;

  // Makes the flow's own timer on `window` (no control of the form), reads the kept settings and
  // claims their shop (state.timed.claims) at once, and goes on at the timer's first tick, once the
  // loop runs; when another copy holds the claim, that tick closes the window. `login` and `arm`
  // are 按钮1's and 按钮4's commands as the program binds them; `window` and `state` must outlive
  // the loop. Call once, before the window shows.
  void begin(MainWindow& window, ProcessState& state, Handlers::Command login,
             Handlers::Command arm);

  Stage stage() const { return stage_; }
  // Login attempts made so far.
  int attempts() const { return attempts_; }
  // True once begin() has found the shop timed by another copy: this one ends without a box.
  // Fixed before the announcement thread starts, so that thread may read it.
  bool second_copy() const { return second_copy_; }
  // The flow's timer (0 before begin()).
  platform::ControlId timer() const { return timer_; }

 private:
  void tick();
  void start();
  void read_password();
  void log_in();
  void select_and_arm();
  // Stops the flow: the log says why; `cause` (as the log words causes) is told to the desktop
  // unless empty.
  void stop(const std::string& why, const std::string& cause);
  void wait(Stage stage, int milliseconds);
  void forget_password();

  platform::Files& files_;
  platform::CredentialStore& store_;
  TimedAlerts* alerts_;
  ResumeTiming timing_;
  MainWindow* window_ = nullptr;
  ProcessState* state_ = nullptr;
  Handlers::Command login_;
  Handlers::Command arm_;
  platform::ControlId timer_ = 0;
  Stage stage_ = Stage::idle;
  ResumeSettings settings_;
  std::string password_;  // from the store (UTF-8), until the login has taken it
  int attempts_ = 0;
  bool told_locked_ = false;
  bool told_unreached_ = false;
  bool second_copy_ = false;
};

// `handlers` with a resumed start: the setup (after the handlers' own) begins `start` with the
// handlers' 按钮1 and 按钮4 commands; the announcement is left out for a second copy. `start`
// must outlive the window.
Handlers with_resumed_start(Handlers handlers, ResumedStart& start);

}  // namespace quillax
