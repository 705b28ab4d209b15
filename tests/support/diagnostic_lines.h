// Collects the diagnostic lines the program writes while it lives, for tests that look at the
// cause a failure reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostics.h"

namespace quillax::testing {

class DiagnosticLines {
 public:
  DiagnosticLines() {
    platform::set_diagnostic_sink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~DiagnosticLines() { platform::set_diagnostic_sink({}); }
  DiagnosticLines(const DiagnosticLines&) = delete;
  DiagnosticLines& operator=(const DiagnosticLines&) = delete;

  std::vector<std::string> lines;
};

}  // namespace quillax::testing
