/*
 * Keeps the seller's choice to resume the timed update after a restart as three pieces: a settings
 * file, the shop password in the credential store, and a start entry. load reads the file at
 * window setup. Toggling off removes all three through forget. Toggling on writes a bare choice,
 * or calls keep at once when an interval was already armed; otherwise timer_armed calls keep
 * later. keep adds the pieces one by one and, on any failure, turns the choice off and removes
 * everything.
 */
#include "app/resume_choice.h"

#include <utility>
#include <vector>

#include "app/timed_update.h"
#include "http/encodings.h"
#include "market/hosts.h"
#include "platform/diagnostics.h"

namespace quillax {
namespace {

using platform::diagnose;
using platform::StoreOutcome;

// The section and key that mark the choice, written by resume_choice_text and read by
// resume_choice_on.
constexpr std::string_view kChoiceSection = "[choice]";
constexpr std::string_view kChoiceKey = "resume_timed_update";

void fail(MainWindow& window, const char* utf8) {
  window.show_message(gbk(utf8), gbk("失败"), MessageStyle::stop);
}

const char* outcome_words(StoreOutcome outcome) {
  switch (outcome) {
    case StoreOutcome::done:
      return "done";
    case StoreOutcome::missing:
      return "nothing kept";
    case StoreOutcome::no_store:
      return "no credential store";
    case StoreOutcome::locked:
      return "the store is locked";
    case StoreOutcome::refused:
      return "the store refused";
  }
  return "?";
}

bool same_shop(const ResumeSettings& a, const ResumeSettings& b) {
  // Passwords are stored by host and account, so a different supplier or interval does not make a
  // different shop.
  return a.host == b.host && a.account == b.account;
}

// The owner of the build's backends, for ResumeChoice::for_system.
struct SystemBackends {
  // Kept alive through ResumeChoice::owned_, so the references the choice holds to these backends
  // stay valid for as long as it lives.
  std::unique_ptr<platform::CredentialStore> store = platform::make_credential_store();
  std::unique_ptr<platform::Autostart> autostart = platform::make_autostart();
};

}  // namespace

std::string resume_choice_text(const std::optional<ResumeSettings>& settings) {
  // With settings, their full text comes first; without them, a comment line. Either text ends
  // with the choice section and resume_timed_update=on.
  std::string text = settings ? resume_settings_text(*settings)
                              : std::string(
                                    "; Quillax上架助手: the seller's choice to resume the timed "
                                    "update after a restart.\n");
  text += kChoiceSection;
  text += '\n';
  text += kChoiceKey;
  text += "=on\n";
  return text;
}

bool resume_choice_on(std::string_view text) {
  // Any text that parses as full settings counts as on. Otherwise each matching key overwrites the
  // result, so the last one wins, and only the exact value on counts.
  if (parse_resume_settings(text)) return true;
  bool on = false;
  for_each_setting(text,
                   [&on](std::string_view section, std::string_view key, std::string_view value) {
                     if (section == kChoiceSection && key == kChoiceKey) on = value == "on";
                   });
  return on;
}

ResumeChoice::ResumeChoice(platform::Files& files, platform::CredentialStore& store,
                           platform::Autostart& autostart)
    : files_(files), store_(store), autostart_(autostart) {}

std::shared_ptr<ResumeChoice> ResumeChoice::for_system(platform::Files& files) {
  auto backends = std::make_shared<SystemBackends>();
  auto choice = std::make_shared<ResumeChoice>(files, *backends->store, *backends->autostart);
  choice->owned_ = std::move(backends);
  return choice;
}

void ResumeChoice::load() {
  const std::string path = resume_settings_path(files_);
  std::string text;
  std::string error;
  // Off when the system names no path, the file cannot be read, or the file holds no choice.
  on_ = !path.empty() && files_.read_file(path, text, error) && resume_choice_on(text);
  if (!on_) return;
  diagnose("resume: the seller's choice is on (" + path + ")");
  // A bare choice has nothing to resume, so the start entry is made again only when the full
  // settings parse.
  if (!parse_resume_settings(text)) return;
  std::string why;
  if (autostart_.enable(why)) {
    diagnose("resume: the start entry made again for this run");
  } else {
    diagnose("resume: the start entry could not be made again: " + why);
  }
}

void ResumeChoice::toggle(MainWindow& window, const MarketState& state) {
  if (on_) {
    diagnose("resume: the seller turned the choice off");
    on_ = false;
    // forget names in its result whatever it could not remove; an empty result means every piece
    // is gone.
    const Text left = forget(std::nullopt);
    if (!left.empty()) {
      window.show_message(gbk("开机后自动恢复定时更新已关闭，但未能删除：") + left, gbk("失败"),
                          MessageStyle::stop);
    }
    return;
  }
  diagnose("resume: the seller turned the choice on");
  on_ = true;
  // With an interval already armed, the full settings are kept now; otherwise only the bare choice
  // is written, and keep waits for timer_armed.
  if (armed_interval_) {
    keep(window, state);
    return;
  }
  std::string error;
  if (!write(std::nullopt, error)) {
    diagnose("resume: the choice could not be written: " + error);
    // Reverted so that the menu's mark shows the choice as off.
    on_ = false;
    fail(window, "无法保存开机后自动恢复定时更新的设置");
    return;
  }
  diagnose("resume: the choice is kept; the timed update is kept once 定时更新 is armed");
}

void ResumeChoice::timer_armed(MainWindow& window, const MarketState& state) {
  const Text interval = window.text(Control::Edit3);
  // An interval whose period is zero or less is not recorded, and armed_interval_ keeps what it
  // held before.
  if (timed_update_period(interval) <= 0) {
    if (on_) diagnose("resume: an interval that never runs is not kept");
    return;
  }
  armed_interval_ = interval;
  if (on_) keep(window, state);
}

bool ResumeChoice::keep(MainWindow& window, const MarketState& state) {
  const int selected = window.combo_selection();
  // The settings name the current host, this run's account, the selected supplier's id and name,
  // and the armed interval, which is empty when none was armed.
  const ResumeSettings settings{market_host(), state.account, window.combo_value(selected),
                                window.combo_text(selected), armed_interval_.value_or(Text())};
  std::string error;
  // Read before write replaces the file, so another shop's password can be found afterwards.
  const std::optional<ResumeSettings> previous = load_resume_settings(files_, error);
  // Everything goes, the choice with it: a resumed start never finds half of what it needs.
  bool stored_now = false;
  const auto give_up = [&](const char* box) {
    on_ = false;
    // Once the password is stored but not yet named by the file, settings is passed so that forget
    // removes that password too.
    forget(stored_now ? std::optional<ResumeSettings>(settings) : std::nullopt);
    fail(window, box);
    return false;
  };
  if (state.account.empty() || state.password.empty()) {
    diagnose("resume: no login with a password in this run, nothing kept");
    return give_up("请先登录再开启开机后自动恢复定时更新");
  }

  std::string why;
  const StoreOutcome stored =
      store_.store(local_to_utf8_text(settings.host), local_to_utf8_text(settings.account),
                   local_to_utf8_text(state.password), why);
  if (stored != StoreOutcome::done) {
    diagnose(std::string("resume: the password could not be kept (") + outcome_words(stored) +
             (why.empty() ? ")" : ": " + why + ")") + ", nothing kept");
    // no_store and locked each get their own message; missing, refused and any other outcome share
    // the last one.
    switch (stored) {
      case StoreOutcome::no_store:
        return give_up("系统没有保存密码的服务，无法开机后自动恢复定时更新");
      case StoreOutcome::locked:
        return give_up("系统的密码库已锁定，请解锁后再开启开机后自动恢复定时更新");
      default:
        return give_up("系统的密码库未能保存密码，无法开机后自动恢复定时更新");
    }
  }
  stored_now = true;
  diagnose("resume: the password kept in the credential store");

  if (!write(settings, error)) {
    diagnose("resume: the settings could not be written: " + error + ", nothing kept");
    return give_up("无法保存开机后自动恢复定时更新的设置");
  }
  diagnose("resume: settings written to " + resume_settings_path(files_) + ": supplier " +
           std::to_string(settings.supplier_id) + ", every " +
           std::to_string(timed_update_period(settings.interval) / 60000) + " minutes");

  // If the start entry fails, give_up removes the password and the file that were just written.
  if (!autostart_.enable(why)) {
    diagnose("resume: the start entry could not be made: " + why + ", nothing kept");
    return give_up("无法添加开机启动项，未开启开机后自动恢复定时更新");
  }
  diagnose("resume: the start entry made");

  // Another shop's password kept before has no use any more.
  if (previous && !same_shop(*previous, settings)) {
    // A failed removal is only logged; the choice stays kept and keep still returns true.
    const StoreOutcome removed = remove_password(*previous, why);
    diagnose(std::string("resume: the password of the shop kept before deleted: ") +
             outcome_words(removed) + (why.empty() ? "" : " (" + why + ")"));
  }
  return true;
}

Text ResumeChoice::forget(const std::optional<ResumeSettings>& also) {
  Text left;
  const auto note = [&left](const char* what) {
    if (!left.empty()) left += gbk("、");
    left += gbk(what);
  };
  std::string error;
  std::string why;
  // A password is kept only for the shop the settings name, or for `also` (just stored, its
  // settings not yet written).
  std::vector<ResumeSettings> shops;
  if (const std::optional<ResumeSettings> kept = load_resume_settings(files_, error)) {
    shops.push_back(*kept);
  }
  // also is added only when it names another shop than the file does, so no shop is removed twice:
  // a file naming shop A with also naming A gives one removal.
  if (also && (shops.empty() || !same_shop(shops.front(), *also))) shops.push_back(*also);
  for (const ResumeSettings& shop : shops) {
    why.clear();
    const StoreOutcome removed = remove_password(shop, why);
    diagnose(std::string("resume: the stored password deleted: ") + outcome_words(removed) +
             (why.empty() ? "" : " (" + why + ")"));
    // done and missing both mean no password is left; any other outcome is reported in the result.
    if (removed != StoreOutcome::done && removed != StoreOutcome::missing) note("保存的密码");
  }
  why.clear();
  if (autostart_.disable(why)) {
    diagnose("resume: the start entry removed");
  } else {
    diagnose("resume: the start entry could not be removed: " + why);
    note("开机启动项");
  }
  error.clear();
  if (forget_resume_settings(files_, error)) {
    diagnose("resume: the settings file removed");
  } else {
    diagnose("resume: the settings file could not be removed: " + error);
    note("设置文件");
  }
  return left;
}

bool ResumeChoice::write(const std::optional<ResumeSettings>& settings, std::string& error) {
  const std::string folder = files_.config_folder();
  if (folder.empty()) {
    error = "the system names no settings folder";
    return false;
  }
  // make_folders runs first, and replace_file runs only when it succeeds.
  return files_.make_folders(folder, error) &&
         platform::replace_file(files_, resume_settings_path(files_), resume_choice_text(settings),
                                error);
}

StoreOutcome ResumeChoice::remove_password(const ResumeSettings& settings, std::string& why) {
  return store_.remove(local_to_utf8_text(settings.host), local_to_utf8_text(settings.account),
                       why);
}

}  // namespace quillax
