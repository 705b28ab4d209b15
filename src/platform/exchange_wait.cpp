/*
 * Routes each exchange, and each piece of aside work, through the latest live ExchangeWait on the
 * calling thread, or runs it in place when none is installed. A thread-local list records the
 * installed waits. run_exchange builds an abort check that joins the window's close with the
 * caller's own check, and installs it inside the work handed to the wait, so it is in force on
 * whichever thread runs the exchange. ExchangeWorker keeps one thread that takes a borrowed job
 * pointer under its mutex, runs it unlocked, then marks it done and wakes the waiters.
 */
#include "platform/exchange_wait.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/exchange_scope.h"

namespace quillax::platform {
namespace {

// The waits installed on this thread, latest last.
thread_local std::vector<ExchangeWait*> t_waits;

}  // namespace

ScopedExchangeWait::ScopedExchangeWait(ExchangeWait& wait) : wait_(wait) {
  t_waits.push_back(&wait_);
}

ScopedExchangeWait::~ScopedExchangeWait() {
  // Searched from the back because scopes may end out of order; std::next(it).base() turns the
  // reverse iterator into the forward one at the same element, so only this entry goes.
  const auto it = std::find(t_waits.rbegin(), t_waits.rend(), &wait_);
  if (it != t_waits.rend()) t_waits.erase(std::next(it).base());
}

void run_exchange(const std::function<void()>& exchange) {
  if (t_waits.empty()) {
    exchange();
    return;
  }
  ExchangeWait& wait = *t_waits.back();
  // The caller's check lives in this thread's slot, which the worker cannot see, so its pointer is
  // captured and consulted alongside window_closed().
  const AbortCheck* caller = installed_abort_check();
  const AbortCheck check = [&wait, caller] {
    return wait.window_closed() || (caller != nullptr && (*caller)());
  };
  // Only a close that happens during this exchange is logged; a window already closed before it
  // started is not.
  const bool open_before = !wait.window_closed();
  wait.wait_for([&] {
    const ScopedAbortCheck scoped(check);
    exchange();
  });
  if (open_before && wait.window_closed()) {
    diagnose("exchange: given up, the window closed while it was under way");
  }
}

void run_aside(const std::function<void()>& work) {
  if (t_waits.empty()) {
    work();
    return;
  }
  t_waits.back()->wait_for(work);
}

ExchangeWorker::ExchangeWorker(std::function<void()> wake) : wake_(std::move(wake)) {}

ExchangeWorker::~ExchangeWorker() {
  {
    std::unique_lock lock(mutex_);
    // job_ points at the caller's function object, so the thread cannot be stopped while a job is
    // still running.
    changed_.wait(lock, [this] { return done_; });
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ExchangeWorker::start(const std::function<void()>& exchange) {
  {
    std::lock_guard lock(mutex_);
    job_ = &exchange;
    done_ = false;
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  changed_.notify_all();
}

bool ExchangeWorker::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

bool ExchangeWorker::wait_done_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return done_; });
}

bool ExchangeWorker::wake_when_done() {
  std::lock_guard lock(mutex_);
  if (done_) return false;
  wake_wanted_ = true;
  return true;
}

void ExchangeWorker::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || job_ != nullptr; });
    // A job handed over before the stop still runs; only an idle worker returns.
    if (job_ == nullptr) return;  // stopping, nothing handed over
    const std::function<void()>* job = std::exchange(job_, nullptr);
    lock.unlock();
    try {
      (*job)();
    } catch (...) {
      // Nothing may raise out of an exchange; one that does reads as failed.
      diagnose("exchange: given up after an unexpected error");
    }
    lock.lock();
    done_ = true;
    changed_.notify_all();
    // Woken under the lock: the window's thread cannot see done() and go before the wake-up.
    if (std::exchange(wake_wanted_, false) && wake_) wake_();
  }
}

}  // namespace quillax::platform
