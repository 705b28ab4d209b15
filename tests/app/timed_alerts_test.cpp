// The rule "once per failure, once on recovery" over a table of timed runs, and a resumed start
// that could not log in.
#include "app/timed_alerts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_notifier.h"

namespace quillax {
namespace {

// Builds a local time at 05:<minute> on one fixed day with a +480 minute offset; the loop stamps
// step i with minute i, which is why each expected body shows 05:0i or 05:1i.
platform::LocalTime at_minute(int minute) {
  platform::LocalTime t;
  t.year = 2026;
  t.month = 12;
  t.day = 13;
  t.hour = 5;
  t.minute = minute;
  t.utc_offset_minutes = 480;
  return t;
}

// A run that loaded and released with no failure; released is the count the recovery body reports
// as 上架 N 个, 0 included.
TimedOutcome ok(int released = 0) {
  TimedOutcome outcome;
  outcome.released = released;
  return outcome;
}

// A run that loaded nothing; the cause string is what the rule turns into the body's second line,
// for example "HTTP status 503" becomes (HTTP 503).
TimedOutcome not_loaded(const char* cause) {
  TimedOutcome outcome;
  outcome.load_cause = cause;
  return outcome;
}

// A run that loaded but had some releases fail; failed is the count the summary shows, and
// released is what succeeded alongside.
TimedOutcome partial(int failed, const char* cause, int released = 0) {
  TimedOutcome outcome;
  outcome.failed = failed;
  outcome.release_cause = cause;
  outcome.released = released;
  return outcome;
}

TEST(TimedAlertRule, OnceForEachFailureAndOnceOnRecovery) {
  struct Step {
    const char* name;
    TimedOutcome outcome;
    const char* summary;  // empty: no notification
    const char* body;
  };
  // A repeat of the same kind of failure stays silent even when its cause or count changes.
  // Switching between a load failure and a release failure is told again, as is a clean run after
  // either. A clean run with nothing failed before it says nothing.
  const std::vector<Step> steps = {
      {"a clean run before any failure", ok(3), "", ""},
      {"nothing loaded", not_loaded("catalogue: HTTP status 503"), "定时更新失败",
       "2026-12-13 05:01 星河号卡\n产品列表读取失败 (HTTP 503)"},
      {"the same again", not_loaded("catalogue: HTTP status 503"), "", ""},
      {"and again", not_loaded("catalogue: HTTP status 503"), "", ""},
      {"another cause, still nothing loaded",
       not_loaded("catalogue: connection refused or unreachable"), "", ""},
      {"the first clean run", ok(2), "定时更新已恢复", "2026-12-13 05:05 星河号卡\n上架 2 个"},
      {"clean again", ok(0), "", ""},
      {"some releases failed", partial(3, "release: no response", 4), "上架失败 3 个",
       "2026-12-13 05:07 星河号卡\n上架请求失败 (服务器没有响应)"},
      {"as many fail again", partial(3, "release: no response"), "", ""},
      {"more fail, for another cause", partial(5, "release: time-out while receiving"), "", ""},
      {"then nothing loads", not_loaded("catalogue: HTTP status 503"), "定时更新失败",
       "2026-12-13 05:10 星河号卡\n产品列表读取失败 (HTTP 503)"},
      {"then releases fail again", partial(2, "release: no response"), "上架失败 2 个",
       "2026-12-13 05:11 星河号卡\n上架请求失败 (服务器没有响应)"},
      {"recovered", ok(2), "定时更新已恢复", "2026-12-13 05:12 星河号卡\n上架 2 个"},
      {"the earlier failure once more is told again", partial(2, "release: no response"),
       "上架失败 2 个", "2026-12-13 05:13 星河号卡\n上架请求失败 (服务器没有响应)"},
      {"a resumed start's login that failed is a run that loaded nothing",
       not_loaded("login: HTTP status 502"), "定时更新失败",
       "2026-12-13 05:14 星河号卡\n登录失败 (HTTP 502)"},
      {"recovered from it", ok(0), "定时更新已恢复", "2026-12-13 05:15 星河号卡\n上架 0 个"},
  };
  TimedAlertRule rule;
  int minute = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const auto notice = rule.after_run(step.outcome, at_minute(minute++), "星河号卡");
    // An empty summary marks a silent step; the streamed notice->summary is only evaluated when
    // the expectation fails, that is, when a notice exists.
    if (step.summary[0] == '\0') {
      EXPECT_FALSE(notice.has_value()) << notice->summary;
      continue;
    }
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->summary, step.summary);
    EXPECT_EQ(notice->body, step.body);
    // Only the recovery summary is sent with failure false; every other notice is a failure.
    EXPECT_EQ(notice->failure, std::string(step.summary) != "定时更新已恢复");
  }
}

TEST(TimedAlerts, AResumedStartThatCouldNotLogInIsToldLikeARunThatLoadedNothing) {
  testing::FakeNotifier notifier;
  TimedAlerts alerts(notifier);
  // The failed resumed login is told at once, so the run after it, with the same login cause,
  // counts as a repeat and stays silent: two notices in all once the clean run recovers.
  alerts.after_resumed_login("login: HTTP status 502", at_minute(0), "星河号卡");
  alerts.after_run(not_loaded("login: HTTP status 502"), at_minute(1), "星河号卡");
  alerts.after_run(ok(1), at_minute(2), "星河号卡");
  ASSERT_EQ(notifier.notices.size(), 2u);
  EXPECT_EQ(notifier.notices[0].summary, "定时更新失败");
  EXPECT_EQ(notifier.notices[0].body, "2026-12-13 05:00 星河号卡\n登录失败 (HTTP 502)");
  EXPECT_TRUE(notifier.notices[0].failure);
  EXPECT_EQ(notifier.notices[1].summary, "定时更新已恢复");
  EXPECT_FALSE(notifier.notices[1].failure);

  // A desktop that cannot be asked changes nothing of the rule: told once, and not again.
  notifier.desktop = false;
  // With the desktop off the notifier records nothing, yet the rule still counts this failure as
  // told, so the same failure after the desktop is back adds no notice either.
  alerts.after_run(not_loaded("catalogue: no response"), at_minute(3), "星河号卡");
  notifier.desktop = true;
  alerts.after_run(not_loaded("catalogue: no response"), at_minute(4), "星河号卡");
  EXPECT_EQ(notifier.notices.size(), 2u);
}

}  // namespace
}  // namespace quillax
