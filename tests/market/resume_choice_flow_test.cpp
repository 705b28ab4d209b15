// The seller's choice 开机后自动恢复定时更新 against the demo marketplace, over the system's
// files in scratch XDG folders: logged in through 按钮1, the timer armed through 按钮4 and the
// choice turned on from the list's menu, a timed run after the session ended (a new login with
// the password); the settings file holds the shop and not the password, and no file the program
// wrote (settings, log, record) holds the password.
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "app/resume_choice.h"
#include "market/market_fixture.h"
#include "platform/files.h"
#include "support/fake_credentials.h"
#include "support/file_text.h"

namespace quillax::testing {
namespace {

namespace fs = std::filesystem;

class ResumeChoiceFlowTest : public MarketTest {
 protected:
  ResumeChoiceFlowTest()
      : folder_(fs::temp_directory_path() /
                ("quillax-resume-choice-" + std::to_string(::getpid()))),
        config_("XDG_CONFIG_HOME", (folder_ / "config").string()),
        data_("XDG_DATA_HOME", (folder_ / "data").string()),
        state_home_("XDG_STATE_HOME", (folder_ / "state").string()) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~ResumeChoiceFlowTest() override { fs::remove_all(folder_); }

  fs::path folder_;
  ScopedEnv config_;
  ScopedEnv data_;
  ScopedEnv state_home_;
  FakeCredentialStore store_;
  FakeAutostart autostart_;
  Journal journal_{platform::system_files()};
  Handlers handlers_ = program_handlers(
      journal_, std::make_shared<ResumeChoice>(platform::system_files(), store_, autostart_));
};

TEST_F(ResumeChoiceFlowTest, ThePasswordGoesToTheStoreAndToNoFileTheProgramWrote) {
  journal_.open();
  handlers_.setup(window_, state_);
  window_.set_text(Control::Edit1, demo::kDemoAccount);
  window_.set_text(Control::Edit2, demo::kDemoPassword);
  handlers_.button1(window_, state_);
  ASSERT_FALSE(state_.market.cookie_jar.empty());
  window_.combo_select(1);
  window_.set_text(Control::Edit3, "1");
  handlers_.button4(window_, state_);
  const std::size_t shown = ui_.messages().size();
  ui_.choose_context_item(window_.id(Control::List1), 2);
  EXPECT_EQ(ui_.messages().size(), shown) << "no box";
  market_.end_sessions();
  handlers_.timer1(window_, state_);
  ASSERT_EQ(market_.requests_to("/api/plan-market/shop/login").size(), 2u) << "a new login";

  ASSERT_EQ(store_.kept.size(), 1u);
  EXPECT_EQ(store_.kept.begin()->second, demo::kDemoPassword);
  EXPECT_TRUE(autostart_.entry);
  const std::string settings = read_file(folder_ / "config/quillax/settings.ini");
  EXPECT_NE(settings.find("\naccount=" + std::string(demo::kDemoAccount) + "\n"), std::string::npos)
      << settings;
  EXPECT_NE(settings.find("\ninterval=1\n"), std::string::npos) << settings;

  int files = 0;
  for (const fs::path& file : files_holding(folder_, demo::kDemoPassword, files)) {
    ADD_FAILURE() << file << " holds the password";
  }
  EXPECT_GE(files, 3) << "the settings file, the log and the record";
}

}  // namespace
}  // namespace quillax::testing
