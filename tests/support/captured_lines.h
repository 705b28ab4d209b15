// Collects the process's diagnostic lines for the life of the object, then puts standard error
// back as their sink.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostics.h"

namespace quillax::testing {

class CapturedLines {
 public:
  CapturedLines() {
    platform::set_diagnostic_sink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~CapturedLines() { platform::set_diagnostic_sink({}); }
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;

  std::vector<std::string> lines;
};

}  // namespace quillax::testing
