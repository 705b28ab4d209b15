/*
 * Keeps the release record and the diagnostics log for the run. open installs a sink that captures
 * this and writes each diagnostic line to the log; the destructor clears that sink. record turns
 * one release attempt and the window's selected supplier into a record line and a diagnostic line.
 * observer wraps record as a walk's callback. The two folder getters make their folder on demand.
 */
#include "app/journal.h"

#include <cstdio>
#include <string>

#include "http/encodings.h"
#include "platform/diagnostics.h"

namespace quillax {
namespace {

constexpr std::string_view kVersion = "1.2";

std::string utf8(const Text& local) { return local_to_utf8_text(local); }

}  // namespace

Journal::Journal(platform::Files& files) : files_(files), log_(files), records_(files) {}

// The sink captures this, so clearing it here keeps a later diagnose from reaching a destroyed
// log_.
Journal::~Journal() { platform::set_diagnostic_sink({}); }

void Journal::open() {
  platform::set_diagnostic_sink([this](std::string_view line) {
    if (!log_.write(line)) {
      // The line is a string_view with no terminator, so its length is passed as the printf
      // precision.
      std::fprintf(stderr, "quillax: %.*s\n", static_cast<int>(line.size()), line.data());
    }
  });
  platform::diagnose("start Quillax上架助手 " + std::string(kVersion) + " on " +
                     files_.system_name() +
                     ", proxy: none (every exchange connects directly), record folder " +
                     (records_.folder().empty() ? "none" : records_.folder()) + ", log " +
                     (log_.path().empty() ? "none" : log_.path()));
}

void Journal::record(const MainWindow& window, const ReleaseAttempt& attempt, bool timed) {
  journal::ReleaseRecord line;
  line.time = files_.now();
  line.account = utf8(account_);
  // One selection index feeds both name and id, so both describe the same combo entry.
  const int supplier = window.combo_selection();
  line.supplier_name = utf8(window.combo_text(supplier));
  line.supplier_id = std::to_string(window.combo_value(supplier));
  line.order_page_id = attempt.order_page_id;
  line.title = utf8(attempt.title);
  line.released = attempt.released;
  line.new_id = utf8(attempt.status);
  line.cause = attempt.cause;
  line.timed = timed;
  records_.append(line);
  platform::diagnose(
      "release order page " + attempt.order_page_id +
      (attempt.released ? " released as " + line.new_id : " failed: " + attempt.cause));
}

ReleaseObserver Journal::observer(const MainWindow& window, bool timed) {
  // Captures this and window by reference, so both must outlive every call of the observer.
  return [this, &window, timed](const ReleaseAttempt& attempt) { record(window, attempt, timed); };
}

std::string Journal::record_folder() {
  std::string error;
  // A failure to make the folder is only logged; the path is returned anyway.
  if (!records_.folder().empty() && !files_.make_folders(records_.folder(), error)) {
    platform::diagnose("record: cannot make the folder: " + error);
  }
  return records_.folder();
}

std::string Journal::log_folder() {
  std::string error;
  if (!log_.folder().empty() && !files_.make_folders(log_.folder(), error)) {
    platform::diagnose("log: cannot make the folder: " + error);
  }
  return log_.folder();
}

}  // namespace quillax
