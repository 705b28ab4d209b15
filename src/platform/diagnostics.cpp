#include "platform/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace quillax::platform {
namespace {

std::mutex& sink_lock() {
  static std::mutex lock;
  return lock;
}

DiagnosticSink& installed_sink() {
  static DiagnosticSink sink;
  return sink;
}

}  // namespace

void set_diagnostic_sink(DiagnosticSink sink) {
  const std::lock_guard guard(sink_lock());
  installed_sink() = std::move(sink);
}

void diagnose(std::string_view line) {
  const std::lock_guard guard(sink_lock());
  try {
    if (const DiagnosticSink& sink = installed_sink()) {
      sink(line);
      return;
    }
  } catch (...) {
    // A sink that fails (disk full, a bad conversion) must not take the caller down with it.
  }
  std::fprintf(stderr, "quillax: %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace quillax::platform
