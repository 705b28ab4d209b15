// The seller's choice 开机后自动恢复定时更新 through the program's handlers, over the in-memory
// window, files, credential store and start entry: turned on while the timer is armed and the
// timer armed while it is on, both keeping the settings, the password and the start entry;
// turned off, deleting all three; a store that cannot keep the password, or a settings file or
// start entry that cannot be made, telling the seller and keeping nothing; and the choice as the
// seller left it when the window is made again.
#include "app/resume_choice.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "http/encodings.h"
#include "market/hosts.h"
#include "platform/codepage.h"
#include "support/fake_credentials.h"
#include "support/fake_files.h"
#include "support/fake_ui.h"

namespace quillax::testing {
namespace {

using platform::StoreOutcome;

constexpr char kSettingsPath[] = "/config/quillax/settings.ini";
constexpr char kPassword[] = "s3cret-pass";

// One run of the program's window over the in-memory backends; the files, the store and the
// start entry outlive it, as the system's do a restart.
struct ProgramRun {
  ProgramRun(FakeFiles& files, FakeCredentialStore& store, FakeAutostart& autostart,
             const char* account)
      : journal(files),
        choice(std::make_shared<ResumeChoice>(files, store, autostart)),
        handlers(program_handlers(journal, choice)) {
    window.create();
    journal.open();
    handlers.setup(window, state);
    // As after a login: the shop's cookies, account and password; the supplier list.
    state.market.cookie_jar = "sid=1";
    state.market.account = utf8_to_local(account);
    state.market.password = kPassword;
    window.combo_add(utf8_to_local("星河号卡"), 10586);
    window.combo_add(utf8_to_local("蓝海通信"), 10587);
    window.combo_select(1);
  }

  platform::ControlId list() const { return window.id(Control::List1); }
  std::vector<platform::MenuEntry> menu() const { return ui.context_entries(list()); }
  bool checked() const { return menu().size() == 3 && menu()[2].checked; }
  void choose() { ui.choose_context_item(list(), 2); }
  void arm(const char* minutes = "30") {
    window.set_text(Control::Edit3, minutes);
    handlers.button4(window, state);
  }

  FakeUi ui;
  MainWindow window{ui};
  ProcessState state;
  Journal journal;
  std::shared_ptr<ResumeChoice> choice;
  Handlers handlers;
};

class ResumeChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_local_code_page(platform::kGbkCodePage); }

  std::string host() const { return local_to_utf8_text(market_host()); }

  // The settings, the password and the start entry all kept for the demo shop.
  void expect_kept(const char* account = "demo", const char* interval = "30") {
    std::string error;
    const std::optional<ResumeSettings> settings = load_resume_settings(files_, error);
    ASSERT_TRUE(settings.has_value()) << error << "\n" << files_.contents(kSettingsPath);
    EXPECT_EQ(*settings, (ResumeSettings{market_host(), utf8_to_local(account), 10587,
                                         utf8_to_local("蓝海通信"), interval}));
    EXPECT_EQ(store_.kept, (decltype(store_.kept){{{host(), account}, kPassword}}));
    EXPECT_TRUE(autostart_.entry);
  }
  void expect_nothing_kept() {
    EXPECT_FALSE(files_.exists(kSettingsPath)) << files_.contents(kSettingsPath);
    EXPECT_TRUE(store_.kept.empty());
    EXPECT_FALSE(autostart_.entry);
  }
  // No file the program wrote (settings, log, record) holds the password.
  void expect_no_password_in_files() {
    for (const std::string& path : files_.paths()) {
      EXPECT_EQ(files_.contents(path).find(kPassword), std::string::npos) << path;
    }
  }

  FakeFiles files_;
  FakeCredentialStore store_;
  FakeAutostart autostart_;
};

TEST_F(ResumeChoiceTest, TheMenuHasTheCheckableEntryAfterTheFoldersOffUntilTurnedOn) {
  ProgramRun run(files_, store_, autostart_, "demo");
  EXPECT_EQ(run.menu(), (std::vector<platform::MenuEntry>{
                            gbk("打开上架记录"), gbk("打开日志"),
                            platform::MenuEntry(gbk("开机后自动恢复定时更新(&R)"), false)}));
  // The folders still open from their entries.
  run.ui.choose_context_item(run.list(), 1);
  EXPECT_EQ(run.ui.opened_folders(), std::vector<std::string>{"/state/quillax"});
  expect_nothing_kept();
}

TEST_F(ResumeChoiceTest, OnWhileArmedKeepsAllThreeAndOffDeletesThem) {
  ProgramRun run(files_, store_, autostart_, "demo");
  run.arm();
  expect_nothing_kept();  // off: arming keeps nothing
  run.choose();
  EXPECT_TRUE(run.checked());
  expect_kept();
  EXPECT_TRUE(run.ui.messages().empty());
  EXPECT_NE(files_.contents(kSettingsPath).find("[choice]\nresume_timed_update=on\n"),
            std::string::npos);

  run.choose();
  EXPECT_FALSE(run.checked());
  expect_nothing_kept();
  EXPECT_TRUE(run.ui.messages().empty());
  const std::string log = files_.contents("/state/quillax/quillax.log");
  for (const char* step :
       {"resume: the seller turned the choice on", "resume: the password kept in the credential",
        "resume: settings written to /config/quillax/settings.ini: supplier 10587, every 30",
        "resume: the start entry made", "resume: the seller turned the choice off",
        "resume: the stored password deleted: done", "resume: the start entry removed",
        "resume: the settings file removed"}) {
    EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
  }
  expect_no_password_in_files();
}

TEST_F(ResumeChoiceTest, ArmingWhileOnKeepsAllThreeAndAnotherShopsPasswordGoes) {
  {
    ProgramRun run(files_, store_, autostart_, "demo");
    run.choose();
    EXPECT_TRUE(run.checked());
    // On, nothing to resume yet: the choice alone, which a resumed start reads as no settings.
    EXPECT_TRUE(store_.kept.empty());
    EXPECT_FALSE(autostart_.entry);
    std::string error;
    EXPECT_FALSE(load_resume_settings(files_, error).has_value());
    EXPECT_TRUE(resume_choice_on(files_.contents(kSettingsPath)));

    run.arm("0");  // an interval that never runs is not resumed
    EXPECT_TRUE(store_.kept.empty());
    run.arm("45");
    expect_kept("demo", "45");
  }
  // The next run logs in as another shop and arms: only that shop's password stays.
  ProgramRun run(files_, store_, autostart_, "张三的号卡店");
  EXPECT_TRUE(run.checked());
  run.arm();
  expect_kept("张三的号卡店");
  expect_no_password_in_files();
}

TEST_F(ResumeChoiceTest, WhatCannotBeKeptIsToldAndNothingStays) {
  struct Case {
    const char* name;
    StoreOutcome store;
    bool files_fail;
    bool entry_fails;
    const char* box;
  };
  const Case cases[] = {
      {"no store", StoreOutcome::no_store, false, false,
       "系统没有保存密码的服务，无法开机后自动恢复定时更新"},
      {"locked store", StoreOutcome::locked, false, false,
       "系统的密码库已锁定，请解锁后再开启开机后自动恢复定时更新"},
      {"refusing store", StoreOutcome::refused, false, false,
       "系统的密码库未能保存密码，无法开机后自动恢复定时更新"},
      {"settings file", StoreOutcome::done, true, false, "无法保存开机后自动恢复定时更新的设置"},
      {"start entry", StoreOutcome::done, false, true,
       "无法添加开机启动项，未开启开机后自动恢复定时更新"},
  };
  for (const Case& c : cases) {
    for (const bool arm_first : {true, false}) {
      // A folder that cannot be written cannot have the choice removed from it either.
      if (c.files_fail && !arm_first) continue;
      SCOPED_TRACE(std::string(c.name) + (arm_first ? ", on while armed" : ", armed while on"));
      FakeFiles files;
      FakeCredentialStore store;
      FakeAutostart autostart;
      ProgramRun run(files, store, autostart, "demo");
      if (arm_first) run.arm();
      if (!arm_first) run.choose();
      store.outcome = c.store;
      if (c.files_fail) files.failure = "disk full";
      if (c.entry_fails) autostart.failure = "access denied";
      if (arm_first) run.choose();
      if (!arm_first) run.arm();
      files.failure.clear();
      store.outcome = StoreOutcome::done;
      autostart.failure.clear();

      const std::vector<ShownMessage> shown = run.ui.messages();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, gbk(c.box));
      EXPECT_EQ(shown[0].caption, gbk("失败"));
      EXPECT_EQ(shown[0].style, platform::MessageStyle::stop);
      EXPECT_FALSE(run.checked());
      EXPECT_FALSE(files.exists(kSettingsPath)) << files.contents(kSettingsPath);
      EXPECT_TRUE(store.kept.empty());
      EXPECT_FALSE(autostart.entry);
      EXPECT_EQ(run.window.text(Control::Button4), gbk("已开启定时")) << "the timer stays armed";
      for (const std::string& path : files.paths()) {
        EXPECT_EQ(files.contents(path).find(kPassword), std::string::npos) << path;
      }
    }
  }
}

TEST_F(ResumeChoiceTest, TurningOffTellsWhatCouldNotBeDeleted) {
  ProgramRun run(files_, store_, autostart_, "demo");
  run.arm();
  run.choose();
  store_.outcome = StoreOutcome::locked;
  autostart_.failure = "access denied";
  run.choose();
  EXPECT_FALSE(run.checked());
  ASSERT_EQ(run.ui.messages().size(), 1u);
  EXPECT_EQ(run.ui.messages()[0].text,
            gbk("开机后自动恢复定时更新已关闭，但未能删除：保存的密码、开机启动项"));
  EXPECT_FALSE(files_.exists(kSettingsPath));
  // Deleted as soon as the store answers again, by turning the choice on and off.
  store_.outcome = StoreOutcome::done;
  autostart_.failure.clear();
  run.choose();
  run.choose();
  expect_nothing_kept();
}

TEST_F(ResumeChoiceTest, TheChoiceStaysAsTheSellerLeftItAcrossRuns) {
  {
    ProgramRun run(files_, store_, autostart_, "demo");
    run.arm();
    run.choose();
  }
  autostart_.entry = false;  // as a Windows restart registration, which lasts one process
  {
    ProgramRun run(files_, store_, autostart_, "demo");
    EXPECT_TRUE(run.checked());
    EXPECT_TRUE(autostart_.entry) << "made again at the start";
    expect_kept();
    run.choose();
  }
  ProgramRun run(files_, store_, autostart_, "demo");
  EXPECT_FALSE(run.checked());
  expect_nothing_kept();
}

TEST(ResumeChoiceText, OnlyTheChoiceOrKeptSettingsTurnItOn) {
  const ResumeSettings demo{"h", "demo", 7, "s", "30"};
  struct Case {
    const char* name;
    std::string text;
    bool on;
  };
  const Case cases[] = {
      {"the choice alone", resume_choice_text(std::nullopt), true},
      {"the choice and settings", resume_choice_text(demo), true},
      {"settings alone", resume_settings_text(demo), true},
      {"CR LF and a byte-order mark", "\xEF\xBB\xBF[choice]\r\nresume_timed_update=on\r\n", true},
      {"off", "[choice]\nresume_timed_update=off\n", false},
      {"the key in another section", "[resume]\nresume_timed_update=on\n", false},
      {"a longer key", "[choice]\nresume_timed_update_x=on\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resume_choice_on(c.text), c.on);
  }
  // A resumed start reads the settings as they were kept, and none beside the choice alone.
  EXPECT_EQ(parse_resume_settings(resume_choice_text(demo)), demo);
  EXPECT_FALSE(parse_resume_settings(resume_choice_text(std::nullopt)).has_value());
}

}  // namespace
}  // namespace quillax::testing
