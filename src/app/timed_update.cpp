#include "app/timed_update.h"

#include <cstdint>
#include <string>

#include "journal/cause_text.h"
#include "journal/time_text.h"
#include "market/hosts.h"
#include "market/marketplace.h"
#include "text/ascii_case.h"

namespace quillax {

Text timed_update_tooltip(const TimedUpdateState& state) {
  if (!state.armed) return {};
  std::string tip;
  if (state.period_ms <= 0) {
    tip = "定时更新已开启，但间隔不是正数，不会运行";
  } else {
    tip = "下次运行：" + journal::short_time(state.next);
  }
  if (state.ran) {
    tip += "\r\n上次运行：" + journal::short_time(state.last) + "，";
    if (!state.last_load_cause.empty()) {
      tip += journal::seller_cause(state.last_load_cause) + "，";
    }
    tip += "上架 " + std::to_string(state.last_walk.released) + " 个，失败 " +
           std::to_string(state.last_walk.failed) + " 个";
    if (state.last_walk.failed > 0 && !state.last_release_cause.empty()) {
      tip += "：" + journal::seller_cause(state.last_release_cause);
    }
  } else {
    tip += "\r\n上次运行：尚未运行";
  }
  return gbk(tip);
}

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
  for (const char c : host) add(static_cast<unsigned char>(text::ascii_lower(c)));
  add('\n');
  for (const char c : account) add(static_cast<unsigned char>(c));
  std::string name = "quillax-timed-update-";
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(hash >> shift) & 0xF];
  return name;
}

void start_timed_update(MainWindow& window, const MarketState& market, TimedUpdateState& timed) {
  if (market.cookie_jar.empty()) {
    window.show_message(gbk("请先登录再开启定时更新"), gbk("失败"), MessageStyle::stop);
    return;
  }
  const int period = timed_update_period(window.text(Control::Edit3));
  // An idle timer releases nothing, so only a positive period needs the shop to itself.
  if (period > 0 && timed.claims != nullptr &&
      timed.claims->claim(timed_update_claim(market_host(), market.account)) ==
          platform::ClaimOutcome::taken) {
    window.show_message(gbk("该账号已在另一个窗口开启定时更新"), gbk("失败"), MessageStyle::stop);
    return;
  }
  window.set_timer_period(period);
  window.set_text(Control::Button4, gbk("已开启定时"));
  window.set_enabled(Control::Button4, false);
  if (period > 0 && timed.keep_awake != nullptr) timed.keep_awake->hold();
}

TimedRunCounts timed_run(MainWindow& window, MarketState& market, const ReleaseObserver& observer) {
  TimedRunCounts counts;
  // The selected supplier's products, as 按钮2 loads them (-1 when none is selected).
  load_products(window, market.cookie_jar,
                std::to_string(window.combo_value(window.combo_selection())), &counts.load_cause);
  counts.loaded = window.list_row_count();
  window.pause_with_events(10000);
  counts.walk = release_rows(window, market.cookie_jar, [&](const ReleaseAttempt& attempt) {
    if (!attempt.released && counts.release_cause.empty()) counts.release_cause = attempt.cause;
    if (observer) observer(attempt);
  });
  return counts;
}

}  // namespace quillax
