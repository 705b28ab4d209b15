// 开机后自动恢复定时更新 over the system's own backends: the Secret Service (a keyring daemon on
// a private session bus, unlocked and then locked), the XDG autostart file and the settings
// file, all under the scratch home that secret_service_session.sh makes; and a bus on which no
// service keeps secrets. Run through that script only.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "app/resume_choice.h"
#include "http/encodings.h"
#include "market/hosts.h"
#include "platform/codepage.h"
#include "platform/credential_store.h"
#include "platform/files.h"
#include "support/fake_ui.h"
#include "support/file_text.h"

namespace quillax::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "throw-away-shop-secret";

fs::path home() { return std::getenv("HOME"); }
fs::path config() { return std::getenv("XDG_CONFIG_HOME"); }

// The program's window over the in-memory form, logged in as the demo shop with its supplier
// selected and the timer armed every 30 minutes; the choice over the system's backends.
class SystemChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_local_code_page(platform::kGbkCodePage);
    window_.create();
    journal_.open();
    handlers_.setup(window_, state_);
    state_.market.cookie_jar = "sid=1";
    state_.market.account = "demo";
    state_.market.password = kPassword;
    window_.combo_add(gbk("蓝海通信"), 10587);
    window_.combo_select(0);
    window_.set_text(Control::Edit3, "30");
    handlers_.button4(window_, state_);
  }

  void choose() { ui_.choose_context_item(window_.id(Control::List1), 2); }

  // No file under the scratch home (settings, autostart entry, log; the keyring's own files
  // aside, which hold the secret encrypted) holds the password.
  void expect_no_password_in_files() {
    int files = 0;
    for (const fs::path& file : files_holding(home(), kPassword, files, "/keyrings/")) {
      ADD_FAILURE() << file << " holds the password";
    }
  }

  FakeUi ui_;
  MainWindow window_{ui_};
  ProcessState state_;
  Journal journal_{platform::system_files()};
  Handlers handlers_ = program_handlers(journal_);
};

using SecretService = SystemChoice;
using LockedSecretService = SystemChoice;
using NoSecretService = SystemChoice;

TEST_F(SecretService, TheChoiceKeepsThePasswordTheEntryAndTheSettingsAndClearsThem) {
  const fs::path settings = config() / "quillax/settings.ini";
  const fs::path entry = config() / "autostart/quillax.desktop";
  const auto store = platform::make_credential_store();
  std::string why;
  std::string password;

  choose();
  EXPECT_TRUE(ui_.messages().empty());
  ASSERT_EQ(store->read(local_to_utf8_text(market_host()), "demo", password, why),
            platform::StoreOutcome::done)
      << why;
  EXPECT_EQ(password, kPassword);
  EXPECT_NE(read_file(entry).find(" --resume"), std::string::npos) << read_file(entry);
  EXPECT_NE(read_file(settings).find("\naccount=demo\n"), std::string::npos);
  expect_no_password_in_files();

  choose();
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_EQ(store->read(local_to_utf8_text(market_host()), "demo", password, why),
            platform::StoreOutcome::missing);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(settings));
}

// The same keyring, locked by the script (no one there to unlock it): told, nothing kept.
TEST_F(LockedSecretService, TurningOnTellsTheKeyringIsLockedAndKeepsNothing) {
  choose();
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text,
            gbk("系统的密码库已锁定，请解锁后再开启开机后自动恢复定时更新"));
  EXPECT_FALSE(fs::exists(config() / "quillax/settings.ini"));
  EXPECT_FALSE(fs::exists(config() / "autostart/quillax.desktop"));
}

TEST_F(NoSecretService, TurningOnTellsThereIsNoStoreAndKeepsNothing) {
  choose();
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].caption, gbk("失败"));
  EXPECT_EQ(ui_.messages()[0].text, gbk("系统没有保存密码的服务，无法开机后自动恢复定时更新"));
  EXPECT_FALSE(fs::exists(config() / "quillax/settings.ini"));
  EXPECT_FALSE(fs::exists(config() / "autostart/quillax.desktop"));
  expect_no_password_in_files();
}

}  // namespace
}  // namespace quillax::testing
