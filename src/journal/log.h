// The diagnostics log: <state folder>/quillax.log, one line per call, each starting with the
// local time (ISO 8601, milliseconds, UTC offset). At the cap the file becomes quillax.1.log
// (replacing the one before) and a new one starts: two files at most.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace quillax::journal {

// Where the log is rotated: 1 MiB.
inline constexpr long long kLogCap = 1LL << 20;

class DiagnosticsLog {
 public:
  explicit DiagnosticsLog(platform::Files& files, long long cap = kLogCap);

  // The state folder; empty when the system names none.
  const std::string& folder() const { return folder_; }
  // quillax.log and quillax.1.log in it.
  const std::string& path() const { return path_; }
  const std::string& rotated_path() const { return rotated_path_; }

  // Appends "<time> <line>" and a line end in one write; CR, LF and other control characters in
  // the line become spaces, so a text from the network can never forge a line. A line that would
  // take the file past the cap rotates it first. False when the line could not be written (the
  // caller may tell it elsewhere). One thread at a time.
  bool write(std::string_view line);

 private:
  platform::Files& files_;
  long long cap_;
  std::string folder_;
  std::string path_;
  std::string rotated_path_;
  long long size_ = -1;  // of quillax.log as this process knows it; -1 before the first write
};

}  // namespace quillax::journal
