// Giving up a transfer that is under way, for a worker that must not outlive the window.
//
// A request facility installs its caller's abort check for the calling thread while its
// exchange runs (ScopedAbortCheck). A network backend that waits on the network looks at
// transfer_aborted() at least every 100 ms, whatever the server does (silent, trickling), and
// once it is true gives the exchange up: it fails like a broken connection. Header-only: the
// check lives with the thread, so the request and internet seams stay as they are.
#pragma once

#include <functional>

namespace quillax::platform {

// True when the transfer should be given up. Called on the transferring thread; it must be
// cheap and may be called often.
using AbortCheck = std::function<bool()>;

namespace abort_detail {
inline thread_local const AbortCheck* current = nullptr;
}  // namespace abort_detail

// Installs `check` for the calling thread until the object goes; an empty check installs
// nothing. `check` must outlive the object. Nests: the previous check comes back after.
class ScopedAbortCheck {
 public:
  explicit ScopedAbortCheck(const AbortCheck& check) : previous_(abort_detail::current) {
    if (check) abort_detail::current = &check;
  }
  ~ScopedAbortCheck() { abort_detail::current = previous_; }
  ScopedAbortCheck(const ScopedAbortCheck&) = delete;
  ScopedAbortCheck& operator=(const ScopedAbortCheck&) = delete;

 private:
  const AbortCheck* previous_;
};

// True when the calling thread has an abort check installed.
inline bool abort_check_installed() { return abort_detail::current != nullptr; }

// True when the calling thread's abort check says to give up (false without one).
inline bool transfer_aborted() {
  const AbortCheck* check = abort_detail::current;
  return check != nullptr && (*check)();
}

}  // namespace quillax::platform
