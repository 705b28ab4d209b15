// The timed update: 按钮4 arms 时钟1 with the interval typed into 编辑框3 (minutes); each tick
// reloads the selected supplier's products and releases those not yet in the shop.
#pragma once

#include <string>

#include "form/main_window.h"
#include "market/market_state.h"
#include "market/marketplace.h"
#include "platform/claim.h"
#include "platform/files.h"
#include "platform/power.h"

namespace quillax {

// The timed update's state: what an armed timer holds from the system, and what the timed update
// has done, for 按钮4's tooltip. The program's process state holds the one instance. Window's
// thread.
struct TimedUpdateState {
  // The machine kept awake, and the claim that keeps a second copy from timing the same shop.
  // main() installs the build's backends, a test its fakes; without them (null) the timer arms
  // alone. Not owned.
  platform::KeepAwake* keep_awake = nullptr;
  platform::ProcessClaims* claims = nullptr;

  bool armed = false;
  int period_ms = 0;  // 0: armed, but the interval never runs
  platform::LocalTime next;
  bool ran = false;
  platform::LocalTime last;
  WalkCounts last_walk;
  // Why the last run went wrong, as the log words it: the catalogue did not come whole; the
  // first release that failed. Empty when it did not.
  std::string last_load_cause;
  std::string last_release_cause;
};

// 按钮4's tooltip (GBK): when the next run starts and what the last one did, with its cause in
// the seller's words when it went wrong.
Text timed_update_tooltip(const TimedUpdateState& state);

// The longest period 时钟1 takes: the largest 32-bit millisecond count (about 24.8 days).
// A longer interval is clamped to it.
inline constexpr int kMaxTimerPeriod = 2147483647;

// The timer period in milliseconds for an interval text in minutes: its leading integer times
// 60000, clamped to kMaxTimerPeriod; 0 or less leaves the timer idle.
int timed_update_period(const Text& interval_minutes);

// The name of the claim an armed timer holds for `account` on the marketplace `host` (GBK texts):
// "quillax-timed-update-" and 16 hex digits of a hash of both, the host's case ignored. Two copies
// that time the same shop on the same marketplace compute the same name, on either system.
std::string timed_update_claim(const Text& host, const Text& account);

// 按钮4. Without a login (empty cookie jar) says "请先登录再开启定时更新" and changes nothing.
// A positive period first claims the logged-in account on this marketplace (timed.claims): when
// another running copy has armed its timer for it, says "该账号已在另一个窗口开启定时更新" and
// changes nothing. Otherwise sets 时钟1's period from 编辑框3, captions 按钮4 "已开启定时" and
// disables it — whatever the interval was — and, for a positive period, keeps the machine awake
// from then on (timed.keep_awake). When the system cannot be asked for either, the timer arms
// all the same (the backend has said why). Window's thread.
void start_timed_update(MainWindow& window, const MarketState& market, TimedUpdateState& timed);

// What one timed run did: the products the load put into the list, and the walk's counts; and
// why it went wrong, as the log words it (UTF-8): the catalogue's cause when it did not come
// whole, the first failed release's cause.
struct TimedRunCounts {
  int loaded = 0;
  WalkCounts walk;
  std::string load_cause;
  std::string release_cause;
};

// 时钟1's tick: load_products for the selected supplier, a 10-second pause with events
// flowing, then the release walk over the rows (each attempt told to `observer`), without a
// message at the end. Window's thread.
TimedRunCounts timed_run(MainWindow& window, MarketState& market,
                         const ReleaseObserver& observer = {});

}  // namespace quillax
