// Keeping the window alive while an exchange waits on the network. The request object and the
// internet calls run every exchange through run_exchange. On the window's thread the window
// backend has installed its ExchangeWait there: the exchange runs on a worker thread while the
// window's thread goes on repainting, moving, answering the desktop's "still alive?" probes and
// taking a close (the desktop's, too, which a window system may file as input). Whatever could run
// a command (a click, Enter, a menu's choice, the timer's tick) is held until the exchange has
// ended, so what runs, and in which order, stays as when the thread blocked. On any other thread
// (the announcement worker, tests without a window) the exchange runs in place.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quillax::platform {

// A window backend's side of the wait.
class ExchangeWait {
 public:
  virtual ~ExchangeWait() = default;

  // Runs `exchange` to its end on another thread (an ExchangeWorker) and returns once it has
  // ended, handling the window's events meanwhile as described above. Called on the thread that
  // installed the wait, never nested.
  virtual void wait_for(const std::function<void()>& exchange) = 0;

  // True once the window has closed: the exchange under way is given up (its abort check says
  // so), so a close never waits on the network. Any thread.
  virtual bool window_closed() const = 0;
};

// Installs `wait` for the calling thread until the object goes; the latest installed wait that
// is still alive is the one used, whatever order the objects go in.
class ScopedExchangeWait {
 public:
  explicit ScopedExchangeWait(ExchangeWait& wait);
  ~ScopedExchangeWait();
  ScopedExchangeWait(const ScopedExchangeWait&) = delete;
  ScopedExchangeWait& operator=(const ScopedExchangeWait&) = delete;

 private:
  ExchangeWait& wait_;
};

// Runs `exchange` through the calling thread's installed wait, in place without one. The calling
// thread's abort check (platform/exchange_scope.h) goes with it to the worker, joined by "the
// window has closed". Returns once `exchange` has ended; never raises.
void run_exchange(const std::function<void()>& exchange);

// Runs `work`, the reading of an answer already in (no network), through the calling thread's
// installed wait as an exchange runs: on the worker while the window's thread goes on handling
// events and holds what could run a command, so a large answer never freezes the window; in
// place without a wait. Returns once `work` has ended. Unlike an exchange it is not given up
// at a close: it ends soon by itself, and the command looks at the close after.
void run_aside(const std::function<void()>& work);

// How long a window's thread waits for an exchange before it starts handling events: most
// answers on a fast network come sooner, and then the exchange costs the hand-over alone, not a
// trip through the event loop; far below what a person or a hung-window probe notices.
inline constexpr std::chrono::milliseconds kQuickExchange{10};

// The worker thread of an ExchangeWait: one lasting thread per window, so that an exchange pays
// a hand-over, not a thread's start. `wake` runs on the worker when an exchange has ended while
// the window's thread was handling events (see wake_when_done) and must make that thread look
// at done() again (post it an event).
class ExchangeWorker {
 public:
  explicit ExchangeWorker(std::function<void()> wake);
  ~ExchangeWorker();  // waits for the exchange under way, then ends the thread
  ExchangeWorker(const ExchangeWorker&) = delete;
  ExchangeWorker& operator=(const ExchangeWorker&) = delete;

  // Hands `exchange` to the worker; it must stay alive until done() is true. One at a time.
  void start(const std::function<void()>& exchange);
  // True once the exchange handed over last has ended (and before the first). Any thread.
  bool done() const;
  // Blocks until done(), or for at most `limit`; returns done().
  bool wait_done_for(std::chrono::milliseconds limit) const;
  // False once done(); otherwise true, and the end of the exchange will call `wake`. The window's
  // thread calls it each time before it waits for events.
  bool wake_when_done();

 private:
  void loop();

  std::function<void()> wake_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  const std::function<void()>* job_ = nullptr;  // guarded by mutex_
  bool done_ = true;                            // guarded by mutex_
  bool stopping_ = false;                       // guarded by mutex_
  bool wake_wanted_ = false;                    // guarded by mutex_
  std::thread thread_;                          // started with the first exchange
};

}  // namespace quillax::platform
