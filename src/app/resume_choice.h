// The seller's choice 开机后自动恢复定时更新: an entry of the list's context menu, off until the
// seller turns it on and then as the seller left it across runs. While it is on and the timer is
// armed, what a start with --resume needs is kept: the shop, the supplier and the interval in the
// settings file (app/resume_settings.h), the password in the system's credential store alone,
// and an entry that starts the program with the user's session. Turning it off deletes all three.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/resume_settings.h"
#include "form/main_window.h"
#include "market/market_state.h"
#include "platform/autostart.h"
#include "platform/credential_store.h"
#include "platform/files.h"

namespace quillax {

// The menu entry's text (UTF-8; gbk() gives the menu's text). R is its key.
inline constexpr char kResumeMenuEntry[] = "开机后自动恢复定时更新(&R)";

// The settings file's text with the choice on: the kept settings' text when there are some
// (resume_settings_text), then the section [choice] with resume_timed_update=on.
std::string resume_choice_text(const std::optional<ResumeSettings>& settings);

// Whether a settings file's text has the choice on: its [choice] says resume_timed_update=on,
// or it holds kept settings (which are only ever kept while the choice is on).
bool resume_choice_on(std::string_view text);

// The choice and what it keeps. Boxes (caption 失败) tell the seller what could not be kept or
// deleted; every step goes to the diagnostics log, never with the password. The Files, the
// store and the start entry must outlive it. Window's thread.
class ResumeChoice {
 public:
  ResumeChoice(platform::Files& files, platform::CredentialStore& store,
               platform::Autostart& autostart);
  ResumeChoice(const ResumeChoice&) = delete;
  ResumeChoice& operator=(const ResumeChoice&) = delete;

  // The choice over the build's credential store and start entry (made at their first use).
  static std::shared_ptr<ResumeChoice> for_system(platform::Files& files);

  // Reads the choice from the settings file (off without one). When it is on with settings
  // kept, the start entry is made again: on Windows the restart registration lasts one process.
  void load();
  bool on() const { return on_; }

  // The seller chose the entry: turns the choice on, keeping the timed update at once when the
  // timer is armed, or off, deleting the password, the start entry and the settings file. When
  // the password cannot be kept (no store, a locked or refusing one), or the settings or the
  // entry cannot, a box says so, nothing is kept and the choice stays off.
  void toggle(MainWindow& window, const MarketState& state);

  // 按钮4 has armed 时钟1 with the interval in 编辑框3: remembered for a later turning on, and
  // kept now when the choice is on (an interval that never runs is not kept).
  void timer_armed(MainWindow& window, const MarketState& state);

 private:
  // Keeps the password, the settings and the start entry for the shop of the last login and
  // the supplier selected now; on a failure, a box, everything deleted and the choice off.
  bool keep(MainWindow& window, const MarketState& state);
  // Deletes what is kept: the password of the kept settings' shop (and of `also`, a shop whose
  // password was just stored), the start entry and the settings file. Returns the names of what
  // could not be deleted, for the seller, joined by "、" (GBK); empty when all went.
  Text forget(const std::optional<ResumeSettings>& also);
  // Replaces the settings file with the choice on and `settings`.
  bool write(const std::optional<ResumeSettings>& settings, std::string& error);
  platform::StoreOutcome remove_password(const ResumeSettings& settings, std::string& why);

  platform::Files& files_;
  platform::CredentialStore& store_;
  platform::Autostart& autostart_;
  bool on_ = false;
  // 编辑框3's text when 按钮4 armed a timer that runs; nothing before.
  std::optional<Text> armed_interval_;
  std::shared_ptr<void> owned_;  // the build's backends, for for_system()
};

}  // namespace quillax
