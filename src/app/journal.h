// The program's release record and diagnostics log, and what the commands tell them: one line
// per command and timed run with its counts, one record line per release attempt, the start-up
// line.
#pragma once

#include <string>
#include <string_view>

#include "form/main_window.h"
#include "journal/log.h"
#include "journal/record.h"
#include "market/marketplace.h"
#include "platform/files.h"

namespace quillax {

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

 private:
  platform::Files& files_;
  journal::DiagnosticsLog log_;
  journal::ReleaseRecordFile records_;
  Text account_;
};

}  // namespace quillax
