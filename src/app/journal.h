// The program's release record and diagnostics log, and what the commands tell them: one line
// per command and timed run with its counts, one record line per release attempt, the start-up
// line, and the state of the timed update for 按钮4's tooltip.
#pragma once

#include <string>
#include <string_view>

#include "form/main_window.h"
#include "journal/log.h"
#include "journal/record.h"
#include "market/marketplace.h"
#include "platform/files.h"

namespace quillax {

// What the timed update has done, for 按钮4's tooltip.
struct TimedUpdateState {
  bool armed = false;
  int period_ms = 0;  // 0: armed, but the interval never runs
  platform::LocalTime next;
  bool ran = false;
  platform::LocalTime last;
  WalkCounts last_walk;
  // Why the last run went wrong, as the log words it: the catalogue did not come whole; the
  // first release that failed. Empty when it did not.
  std::string last_load_cause;
  std::string last_release_cause;
};

// 按钮4's tooltip (GBK): when the next run starts and what the last one did, with its cause in
// the seller's words when it went wrong.
Text timed_update_tooltip(const TimedUpdateState& state);

// Owns the record file and the log; main() makes one over the system's files. Window's thread,
// except the log, which any thread reaches through platform::diagnose.
class Journal {
 public:
  explicit Journal(platform::Files& files);
  // Puts standard error back as the diagnostic sink.
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Installs the log as the process's diagnostic sink and writes the start-up line (version,
  // operating system, proxy mode, the two folders). A log that cannot be written falls back to
  // standard error, line by line.
  void open();

  // The record line of one release attempt (of the shop account that last logged in, from the
  // supplier selected in 组合框1), written before the walk goes on.
  void record(const MainWindow& window, const ReleaseAttempt& attempt, bool timed);
  // The observer of a walk that records every attempt.
  ReleaseObserver observer(const MainWindow& window, bool timed);

  // The shop account the record lines name (GBK), set when a login succeeds.
  void set_account(const Text& account) { account_ = account; }

  // The record's folder and the log's, made when missing; empty when the system names none.
  std::string record_folder();
  std::string log_folder();

  platform::Files& files() { return files_; }
  TimedUpdateState& timed() { return timed_; }

 private:
  platform::Files& files_;
  journal::DiagnosticsLog log_;
  journal::ReleaseRecordFile records_;
  Text account_;
  TimedUpdateState timed_;
};

}  // namespace quillax
