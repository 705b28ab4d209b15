/*
 * Runs the resumed start as a state machine driven by its own UI timer. begin() makes the timer
 * and calls start(), which reads the kept settings, checks the host and claims the shop before the
 * window shows. After that, each tick() halts the timer and runs one step: read_password, then
 * log_in, then select_and_arm. A step that must wait re-arms the timer through wait() with the
 * next stage. stop() wipes the password, logs why and may tell the desktop. with_resumed_start
 * wires begin() into the handlers' setup and skips the announcement for a second copy.
 */
#include "app/resumed_start.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/timed_update.h"
#include "form/quiet_boxes.h"
#include "http/encodings.h"
#include "market/hosts.h"
#include "market/marketplace.h"
#include "platform/diagnostics.h"
#include "text/ascii_case.h"

namespace quillax {
namespace {

using platform::diagnose;

constexpr std::string_view kLine = "resumed start: ";

// Every line this flow writes to the diagnostics log starts with "resumed start: ", so its steps
// can be picked out.
void say(const std::string& what) { diagnose(std::string(kLine) + what); }

bool same_host(std::string_view a, std::string_view b) { return text::equal_ignore_case(a, b); }

// Overwrites a secret before its memory is given back.
void wipe(std::string& secret) {
  // Zeroing before clear() matters, because clear() alone leaves the old bytes in the string's
  // buffer.
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

}  // namespace

bool resume_requested(int argc, const char* const* argv) {
  // Index 0, the program's own name, is skipped, and null entries are passed over.
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && std::string_view(argv[i]) == "--resume") return true;
  }
  return false;
}

ResumeTiming resume_timing_from_environment() {
  ResumeTiming timing;
  if (const char* minute = std::getenv("QUILLAX_RESUME_MINUTE_MS"); minute != nullptr) {
    const int ms = leading_integer(minute);
    // Only a positive parsed number replaces the default; anything else keeps 60000 ms per minute.
    if (ms > 0) timing.minute_ms = ms;
  }
  return timing;
}

ResumedStart::ResumedStart(platform::Files& files, platform::CredentialStore& store,
                           TimedAlerts* alerts, ResumeTiming timing)
    : files_(files), store_(store), alerts_(alerts), timing_(timing) {}

void ResumedStart::begin(MainWindow& window, ProcessState& state, Handlers::Command login,
                         Handlers::Command arm) {
  window_ = &window;
  state_ = &state;
  login_ = std::move(login);
  arm_ = std::move(arm);
  platform::Ui& ui = window.ui();
  timer_ = ui.add_control(platform::ControlKind::timer, {}, {});
  ui.on_event(timer_, [this] { tick(); });
  // The settings and the claim before the window shows: a second copy then fetches no
  // announcement, shows no box and closes at the loop's first turn.
  start();
  // Ended closes the window on the first tick, 1 ms into the loop. Stopped (no settings, another
  // host) sets no timer, so the flow never steps again.
  if (stage_ == Stage::ended) {
    second_copy_ = true;
    wait(Stage::ended, 1);
  } else if (stage_ == Stage::starting) {
    wait(Stage::starting, timing_.first_tick_ms);
  }
}

void ResumedStart::wait(Stage stage, int milliseconds) {
  stage_ = stage;
  // The period is at least 1, because a period of 0 is how tick() halts the timer.
  window_->ui().set_timer_period(timer_, std::max(1, milliseconds));
}

void ResumedStart::tick() {
  // One step per tick; a step that waits sets the timer again.
  window_->ui().set_timer_period(timer_, 0);
  if (window_->closed()) return;
  if (stage_ == Stage::ended) {
    window_->ui().close_window();
    return;
  }
  // A seller who logged in by hand meanwhile has taken over.
  if (!state_->market.cookie_jar.empty()) {
    forget_password();
    stage_ = Stage::stopped;
    say("the seller has logged in meanwhile; the resumed start leaves the window to them");
    return;
  }
  switch (stage_) {
    case Stage::starting:
    case Stage::waiting_store:
      read_password();
      break;
    case Stage::waiting_network:
      log_in();
      break;
    // Idle, armed, stopped and ended take no step here.
    default:
      break;
  }
}

void ResumedStart::start() {
  say("reading the kept settings");
  std::string error;
  std::optional<ResumeSettings> settings = load_resume_settings(files_, error);
  if (!settings) {
    // Nothing was kept (the seller turned it off): there is nothing to resume and nothing to tell.
    stop("no kept settings (" + error + ")", {});
    return;
  }
  settings_ = std::move(*settings);
  const Text host = market_host();
  // Hosts are compared without regard to case, so a case-only difference still counts as the same
  // marketplace.
  if (!same_host(settings_.host, host)) {
    // The password belongs to the kept host: it never goes to another one.
    stop("the settings were kept for the marketplace " + local_to_utf8_text(settings_.host) +
             ", this program reaches " + local_to_utf8_text(host),
         "resumed start: the kept marketplace is another one");
    return;
  }
  // A second copy (the start entry and the restart registration can both fire) leaves the shop
  // to the first and ends.
  platform::ProcessClaims* claims = state_->timed.claims;
  // With no claims object, nothing is claimed and the flow goes on as the only copy.
  if (claims != nullptr &&
      claims->claim(timed_update_claim(host, settings_.account)) == platform::ClaimOutcome::taken) {
    stage_ = Stage::ended;
    say("another running copy keeps the timed update of this shop; this copy ends");
    return;
  }
  stage_ = Stage::starting;
}

void ResumedStart::read_password() {
  std::string why;
  const platform::StoreOutcome outcome = store_.read(
      local_to_utf8_text(settings_.host), local_to_utf8_text(settings_.account), password_, why);
  switch (outcome) {
    case platform::StoreOutcome::done:
      // told_locked_ keeps the locked message to one line per wait, and the unlocked line appears
      // only after it.
      if (told_locked_) say("the credential store is unlocked");
      log_in();
      return;
    case platform::StoreOutcome::locked:
      if (!told_locked_) {
        told_locked_ = true;
        say("the credential store is locked; waiting for it to be unlocked (" + why + ")");
      }
      wait(Stage::waiting_store, timing_.store_poll_ms);
      return;
    case platform::StoreOutcome::missing:
      stop("no password kept for this shop in the credential store",
           "resumed start: no password kept");
      return;
    case platform::StoreOutcome::no_store:
    case platform::StoreOutcome::refused:
      stop("the credential store could not be read (" + why + ")",
           "resumed start: the credential store could not be read");
      return;
  }
}

void ResumedStart::log_in() {
  // attempts_ feeds the retry schedule: an unreached attempt 1 waits 1 minute, attempt 3 waits 5.
  ++attempts_;
  say("logging in, attempt " + std::to_string(attempts_));
  MainWindow& window = *window_;
  window.set_text(Control::Edit1, settings_.account);
  {
    // The password goes into 编辑框2 as local text; this temporary copy is wiped once the box holds
    // it.
    Text password = utf8_to_local(password_);
    window.set_text(Control::Edit2, password);
    wipe(password);
  }
  bool unreached = false;
  Text refusal;
  // Every box raised during the login is logged instead of shown. Only 登录失败 matters: its no-answer
  // text marks the marketplace unreached, and any other text is kept as the refusal.
  const QuietBoxSink sink = [&](const Text& text, const Text& caption) {
    say("box " + local_to_utf8_text(caption) + " not shown: " + local_to_utf8_text(text));
    if (caption != gbk("登录失败")) return;
    if (text == gbk(kLoginUnansweredText)) {
      unreached = true;
    } else {
      refusal = text;
    }
  };
  // Success means a non-empty cookie jar that differs from this snapshot, so a jar the login left
  // unchanged does not count.
  const Text before = state_->market.cookie_jar;
  {
    const ScopedQuietBoxes quiet(sink);
    login_(window, *state_);
  }
  if (window.closed()) {
    // The window closed during the login, so the password is dropped and the flow stops without
    // touching the controls.
    forget_password();
    stage_ = Stage::stopped;
    return;
  }
  if (!state_->market.cookie_jar.empty() && state_->market.cookie_jar != before) {
    forget_password();
    select_and_arm();
    return;
  }
  // Not logged in: the password leaves the window, as a person's failed login would be retyped.
  window.set_text(Control::Edit2, Text());
  if (unreached) {
    const int minutes = resume_retry_minutes(attempts_);
    say("the marketplace was not reached (the exchange line above says why); attempt " +
        std::to_string(attempts_ + 1) + " in " + std::to_string(minutes) +
        (minutes == 1 ? " minute" : " minutes"));
    // The network may come up late after a boot: the desktop hears of it once the waits have
    // grown to their longest.
    if (minutes >= resume_retry_minutes(1000) && !told_unreached_) {
      told_unreached_ = true;
      if (alerts_ != nullptr) {
        alerts_->after_resumed_login("login: no response", files_.now(),
                                     local_to_utf8_text(settings_.supplier_name));
      }
    }
    // For example, attempt 3 waits 5 × 60000 = 300000 ms with the default timing.
    wait(Stage::waiting_network, minutes * timing_.minute_ms);
    return;
  }
  const std::string words = local_to_utf8_text(refusal);
  // The log keeps the marketplace's own words; the desktop cause falls back to 登录失败 when the box
  // had none.
  stop("the marketplace refused the login" + (words.empty() ? std::string() : ": " + words),
       "login: no session in the answer, msg.info " + (words.empty() ? "登录失败" : words));
}

void ResumedStart::select_and_arm() {
  MainWindow& window = *window_;
  int index = -1;
  // The supplier is found by its id, and the first match wins; its displayed name is not compared.
  for (int i = 0; i < window.combo_count(); ++i) {
    if (window.combo_value(i) == settings_.supplier_id) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    stop("the kept supplier " + std::to_string(settings_.supplier_id) + " is no longer offered (" +
             std::to_string(window.combo_count()) + " suppliers)",
         "resumed start: the kept supplier is no longer offered");
    return;
  }
  window.combo_select(index);
  window.set_text(Control::Edit3, settings_.interval);
  say("supplier " + std::to_string(settings_.supplier_id) + " selected; arming the timer");
  Text box;
  const QuietBoxSink sink = [&box](const Text& text, const Text& caption) {
    say("box " + local_to_utf8_text(caption) + " not shown: " + local_to_utf8_text(text));
    box = text;
  };
  {
    const ScopedQuietBoxes quiet(sink);
    arm_(window, *state_);
  }
  if (window.closed()) {
    stage_ = Stage::stopped;
    return;
  }
  // 按钮4 disables itself when it arms.
  if (!window.enabled(Control::Button4)) {
    stage_ = Stage::armed;
    say("the timed update is resumed");
    return;
  }
  // The empty cause keeps this stop off the desktop alerts; only the log hears of it.
  stop("the timer was not armed: " + local_to_utf8_text(box), {});
}

void ResumedStart::stop(const std::string& why, const std::string& cause) {
  forget_password();
  stage_ = Stage::stopped;
  say("stopped: " + why + "; the window is left to the seller");
  // Alerts are sent only with a cause and when a TimedAlerts object was given; the supplier name
  // goes as UTF-8.
  if (!cause.empty() && alerts_ != nullptr) {
    alerts_->after_resumed_login(cause, files_.now(), local_to_utf8_text(settings_.supplier_name));
  }
}

void ResumedStart::forget_password() { wipe(password_); }

Handlers with_resumed_start(Handlers handlers, ResumedStart& start) {
  Handlers::Command setup = handlers.setup;
  // 按钮1's and 按钮4's commands are copied at wrap time, so later changes to handlers do not reach
  // the flow.
  handlers.setup = [setup, &start, login = handlers.button1, arm = handlers.button4](
                       MainWindow& window, ProcessState& state) {
    // The handlers' own setup runs first, so the window is prepared before begin() reads settings
    // and claims the shop.
    if (setup) setup(window, state);
    start.begin(window, state, login, arm);
  };
  // A copy that ends at once has no announcement to show (the setup ran before this thread).
  if (handlers.announcement) {
    handlers.announcement = [&start, announcement = handlers.announcement](MainWindow& window,
                                                                           ProcessState& state) {
      // second_copy is set inside setup, before this runs on the announcement thread, so reading
      // it here needs no lock.
      if (!start.second_copy()) announcement(window, state);
    };
  }
  return handlers;
}

}  // namespace quillax
