// The XDG autostart entry: valid for desktop-file-validate whatever the program's path holds,
// written and removed under a scratch XDG_CONFIG_HOME.
#include "platform/posix/xdg_autostart.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/autostart.h"
#include "support/file_text.h"

namespace quillax::platform {
namespace {

namespace fs = std::filesystem;
using quillax::testing::read_file;

class XdgAutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent test processes apart, and the remove_all first
    // clears whatever an earlier run with the same id left behind.
    folder_ = fs::temp_directory_path() / ("quillax-autostart-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Whether the variable was set is kept apart from its value, so TearDown can tell an unset
    // variable from one set to empty.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) old_ = old;
    had_old_ = old != nullptr;
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  }
  void TearDown() override {
    // Restores the variable just as SetUp found it, unset or with its old value, so later tests in
    // the process see the real configuration home.
    if (had_old_) {
      ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(folder_);
  }

  fs::path folder_;
  std::string old_;
  bool had_old_ = false;
};

TEST_F(XdgAutostartTest, TheEntryIsValidWhateverThePathHolds) {
  // A plain path, one with non-ASCII letters and spaces, and one holding a quote, backtick,
  // dollar, backslash and percent.
  const char* paths[] = {"/usr/bin/quillax", "/home/张三/my apps/quillax",
                         "/opt/q\"uote`tick$dollar\\back%percent/quillax"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const fs::path file = folder_ / "entry.desktop";
    std::ofstream(file, std::ios::binary) << autostart_entry_text(path);
    // Both of the validator's streams go to a file so its text shows on failure and must also be
    // empty, since a warning exits 0 too.
    const std::string command =
        "desktop-file-validate '" + file.string() + "' > '" + (folder_ / "out").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(folder_ / "out");
    EXPECT_EQ(read_file(folder_ / "out"), "") << "no warning either";
  }
  EXPECT_NE(autostart_entry_text("/a b/quillax").find("\nExec=\"/a b/quillax\" --resume\n"),
            std::string::npos);
  // Quoted and then escaped as a string value: a backslash is four, a quote two and one.
  EXPECT_NE(autostart_entry_text("/a\\b\"c%d").find("Exec=\"/a\\\\\\\\b\\\\\"c%%d\" --resume"),
            std::string::npos)
      << autostart_entry_text("/a\\b\"c%d");
}

TEST_F(XdgAutostartTest, EnabledWritesTheEntryForThisProgramAndDisabledRemovesIt) {
  const auto autostart = make_autostart();
  const fs::path entry = folder_ / "config/autostart/quillax.desktop";
  // The path follows the XDG_CONFIG_HOME set in SetUp, under autostart/quillax.desktop.
  EXPECT_EQ(autostart_entry_path(), entry.string());
  EXPECT_FALSE(autostart->enabled());
  std::string why;
  ASSERT_TRUE(autostart->enable(why)) << why;
  EXPECT_TRUE(autostart->enabled());
  const std::string text = read_file(entry);
  // The entry must name the running test binary, read from /proc/self/exe, quoted and followed by
  // --resume.
  EXPECT_NE(text.find("Exec=\"" + fs::read_symlink("/proc/self/exe").string() + "\" --resume\n"),
            std::string::npos)
      << text;
  // No file with the .partial suffix may remain once enable has returned.
  EXPECT_FALSE(fs::exists(entry.string() + ".partial"));
  ASSERT_TRUE(autostart->enable(why)) << "enabled again: remade";
  ASSERT_TRUE(autostart->disable(why)) << why;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(autostart->enabled());
  EXPECT_TRUE(autostart->disable(why)) << "nothing to remove is no failure";
}

}  // namespace
}  // namespace quillax::platform
