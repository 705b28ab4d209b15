#include "app/timed_update.h"

#include <cstdint>
#include <string>

#include "market/hosts.h"
#include "market/marketplace.h"

namespace quillax {

int timed_update_period(const Text& interval_minutes) {
  const double period = static_cast<double>(leading_integer(interval_minutes)) * 60000.0;
  // Above 35791 minutes the count would not fit 32 bits; wrapping could make it negative (the
  // timer would never fire) or tiny (it would fire constantly), so take the longest period.
  if (period > kMaxTimerPeriod) return kMaxTimerPeriod;
  if (period <= 0) return 0;
  return static_cast<int>(period);
}

std::string timed_update_claim(const Text& host, const Text& account) {
  // FNV-1a (64 bits) over the lower-cased host, a line feed (no text holds one) and the account.
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (const char c : host)
    add(static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  add('\n');
  for (const char c : account) add(static_cast<unsigned char>(c));
  std::string name = "quillax-timed-update-";
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(hash >> shift) & 0xF];
  return name;
}

void start_timed_update(MainWindow& window, ProcessState& state) {
  if (state.cookie_jar.empty()) {
    window.show_message(gbk("请先登录再开启定时更新"), gbk("失败"), MessageStyle::stop);
    return;
  }
  const int period = timed_update_period(window.text(Control::Edit3));
  // An idle timer releases nothing, so only a positive period needs the shop to itself.
  if (period > 0 && state.claims != nullptr &&
      state.claims->claim(timed_update_claim(market_host(), state.account)) ==
          platform::ClaimOutcome::taken) {
    window.show_message(gbk("该账号已在另一个窗口开启定时更新"), gbk("失败"), MessageStyle::stop);
    return;
  }
  window.set_timer_period(period);
  window.set_text(Control::Button4, gbk("已开启定时"));
  window.set_enabled(Control::Button4, false);
  if (period > 0 && state.keep_awake != nullptr) state.keep_awake->hold();
}

TimedRunCounts timed_run(MainWindow& window, ProcessState& state, const ReleaseObserver& observer) {
  TimedRunCounts counts;
  // The selected supplier's products, as 按钮2 loads them (-1 when none is selected).
  load_products(window, state.cookie_jar,
                std::to_string(window.combo_value(window.combo_selection())), &counts.load_cause);
  counts.loaded = window.list_row_count();
  window.pause_with_events(10000);
  counts.walk = release_rows(window, state.cookie_jar, [&](const ReleaseAttempt& attempt) {
    if (!attempt.released && counts.release_cause.empty()) counts.release_cause = attempt.cause;
    if (observer) observer(attempt);
  });
  return counts;
}

}  // namespace quillax
