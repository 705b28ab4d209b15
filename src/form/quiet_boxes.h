// Message boxes that nobody will answer: while a ScopedQuietBoxes is installed on a thread, the
// boxes MainWindow::show_message would show on that thread are not shown; each goes to the
// installed sink instead (a resumed start writes them to the log). Other threads (the
// announcement's) show theirs as always. Header-only, a thread scope (platform/thread_scope.h).
#pragma once

#include <functional>

#include "platform/thread_scope.h"
#include "text/text.h"

namespace quillax {

// Receives the text and caption (GBK) of a box that was not shown.
using QuietBoxSink = std::function<void(const Text& text, const Text& caption)>;

struct QuietBoxSlot {
  using Value = const QuietBoxSink*;
  static constexpr Value kNone = nullptr;
};

// Installs `sink` for the calling thread until the object goes; nests, the previous one coming
// back after. `sink` must outlive the object.
class ScopedQuietBoxes : platform::ThreadScope<QuietBoxSlot> {
 public:
  explicit ScopedQuietBoxes(const QuietBoxSink& sink) : ThreadScope(&sink) {}
};

// The calling thread's sink, or null when its boxes show.
inline const QuietBoxSink* quiet_box_sink() {
  return platform::ThreadScope<QuietBoxSlot>::current();
}

}  // namespace quillax
