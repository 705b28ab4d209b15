// Message boxes that nobody will answer: while a ScopedQuietBoxes is installed on a thread, the
// boxes MainWindow::show_message would show on that thread are not shown; each goes to the
// installed sink instead (a resumed start writes them to the log). Other threads (the
// announcement's) show theirs as always. Header-only, like the exchange report.
#pragma once

#include <functional>

#include "text/text.h"

namespace quillax {

// Receives the text and caption (GBK) of a box that was not shown.
using QuietBoxSink = std::function<void(const Text& text, const Text& caption)>;

namespace quiet_detail {
inline thread_local const QuietBoxSink* current = nullptr;
}  // namespace quiet_detail

// Installs `sink` for the calling thread until the object goes; nests, the previous one coming
// back after. `sink` must outlive the object.
class ScopedQuietBoxes {
 public:
  explicit ScopedQuietBoxes(const QuietBoxSink& sink) : previous_(quiet_detail::current) {
    quiet_detail::current = &sink;
  }
  ~ScopedQuietBoxes() { quiet_detail::current = previous_; }
  ScopedQuietBoxes(const ScopedQuietBoxes&) = delete;
  ScopedQuietBoxes& operator=(const ScopedQuietBoxes&) = delete;

 private:
  const QuietBoxSink* previous_;
};

// The calling thread's sink, or null when its boxes show.
inline const QuietBoxSink* quiet_box_sink() { return quiet_detail::current; }

}  // namespace quillax
