// The resume settings file: its text over a table of values (round trips, the exact text, what a
// reader passes over and what it refuses), its replacement through a rename on the in-memory
// files and on the system's own, and the retry schedule of a resumed login.
#include "app/resume_settings.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "http/encodings.h"
#include "platform/codepage.h"
#include "support/fake_files.h"

namespace quillax::testing {
namespace {

namespace fs = std::filesystem;

// The code page is set to GBK before each test, so utf8_to_local turns the Chinese names into GBK
// bytes, and the settings text carries local-code-page bytes rather than UTF-8.
class ResumeSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_local_code_page(platform::kGbkCodePage); }

  static ResumeSettings demo() {
    // The supplier name is converted with utf8_to_local, so the comparisons below are made between
    // local-code-page strings.
    return {"127.0.0.1:8443", "demo", 10587, utf8_to_local("蓝海通信"), "90"};
  }
};

TEST_F(ResumeSettingsTest, EveryValueComesBackAsItWas) {
  struct Case {
    const char* name;
    ResumeSettings settings;
  };
  // The cases reach both ends of int for supplier_id (2147483647 and -2147483647 - 1) and put line
  // breaks, backslashes, brackets and comment marks inside values, which the writer must escape
  // and the reader must undo.
  const Case cases[] = {
      {"demo shop", demo()},
      {"Chinese account and supplier",
       {"market.example.com", utf8_to_local("张三的号卡店"), 7, utf8_to_local("星河号卡"), "1"}},
      {"backslashes, CR and LF", {"h", "a\\b\r\nc\\n", -1, "x\\", "\r"}},
      {"equals signs, brackets and comment marks", {"h:1", "=a=b", 0, "[resume]", ";#"}},
      {"spaces kept at both ends", {"h", "  acc  ", 2147483647, " s ", " 90 "}},
      {"empty name and interval", {"h", "a", -2147483647 - 1, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Eight line feeds are expected: two comment lines, the [resume] header and five key lines,
    // the layout the exact-text test below spells out.
    const std::string text = resume_settings_text(c.settings);
    EXPECT_EQ(parse_resume_settings(text), c.settings) << text;
    // One line per key: no value breaks out of its line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << text;
  }
}

TEST_F(ResumeSettingsTest, TheFileReadsAsASellerWouldExpectAndHoldsNoSecret) {
  // The whole text is compared byte for byte, so the order of the keys and both comment lines are
  // fixed, and the password has no key here.
  EXPECT_EQ(resume_settings_text(demo()),
            "; Quillax上架助手: the timed update a start with --resume brings back.\n"
            "; The password is kept by the system's credential store, never here.\n"
            "[resume]\n"
            "host=127.0.0.1:8443\n"
            "account=demo\n"
            "supplier_id=10587\n"
            "supplier_name=蓝海通信\n"
            "interval=90\n");
}

TEST_F(ResumeSettingsTest, AReaderPassesOverWhatItDoesNotKnowAndRefusesWhatItLacks) {
  // The body holds only host, account and supplier_id, so the cases that read show that
  // supplier_name and interval may be absent.
  const std::string body = "host=h\naccount=a\nsupplier_id=5\n";
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  // Each refused case lacks one required value or breaks one rule: a missing section, an empty
  // account, a non-decimal id, or 2147483648, one past the largest int.
  const Case cases[] = {
      {"byte-order mark and CR LF",
       "\xEF\xBB\xBF[resume]\r\nhost=h\r\naccount=a\r\nsupplier_id=5\r\n", true},
      {"comments, blank lines, unknown keys",
       "; c\n# c\n\n[resume]\nfuture=1\n" + body + "no equals sign\n", true},
      {"keys of another section ignored", "[other]\nhost=x\n[resume]\n" + body + "[more]\nhost=y\n",
       true},
      {"a later key replaces an earlier one", "[resume]\nhost=old\n" + body, true},
      {"no section", body, false},
      {"no host", "[resume]\naccount=a\nsupplier_id=5\n", false},
      {"empty account", "[resume]\nhost=h\naccount=\nsupplier_id=5\n", false},
      {"no supplier id", "[resume]\nhost=h\naccount=a\n", false},
      {"supplier id not decimal", "[resume]\nhost=h\naccount=a\nsupplier_id=5x\n", false},
      {"supplier id out of range", "[resume]\nhost=h\naccount=a\nsupplier_id=2147483648\n", false},
      {"empty file", "", false},
      {"binary junk", std::string("\0\xFF\xFE[resume\n=\n\\", 12), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = parse_resume_settings(c.text);
    ASSERT_EQ(settings.has_value(), c.read);
    if (!c.read) continue;
    // Every readable case must give host h, including the one that first sets host=old, because
    // the later key wins.
    EXPECT_EQ(settings->host, "h");
    EXPECT_EQ(settings->account, "a");
    EXPECT_EQ(settings->supplier_id, 5);
  }
}

TEST_F(ResumeSettingsTest, SavedWholeThroughARenameAndForgotten) {
  FakeFiles files;
  std::string error;
  ASSERT_TRUE(save_resume_settings(files, demo(), error)) << error;
  EXPECT_EQ(resume_settings_path(files), "/config/quillax/settings.ini");
  // Only the settings file is left after a save, so whatever the save writes on the way has been
  // renamed into place.
  EXPECT_EQ(files.paths(), std::set<std::string>{"/config/quillax/settings.ini"});
  EXPECT_EQ(load_resume_settings(files, error), demo());

  // A write that fails leaves the earlier file as it was, and nothing half made beside it.
  ResumeSettings other = demo();
  other.interval = "5";
  // Setting failure on the in-memory files makes the save fail, and the test expects the message
  // to appear in error.
  files.failure = "disk full";
  EXPECT_FALSE(save_resume_settings(files, other, error));
  EXPECT_NE(error.find("disk full"), std::string::npos);
  files.failure.clear();
  EXPECT_EQ(load_resume_settings(files, error), demo());
  EXPECT_EQ(files.paths(), std::set<std::string>{"/config/quillax/settings.ini"});

  // Forgetting deletes the file, so the load after it finds nothing, and a second forget still
  // succeeds.
  ASSERT_TRUE(forget_resume_settings(files, error));
  EXPECT_TRUE(files.paths().empty());
  EXPECT_FALSE(load_resume_settings(files, error));
  EXPECT_TRUE(forget_resume_settings(files, error)) << "forgetting twice is no failure";
}

TEST_F(ResumeSettingsTest, TheSystemsFilesReplaceAFileWhole) {
  platform::Files& files = platform::system_files();
  const fs::path folder = fs::temp_directory_path() / "quillax-settings-test";
  // The folder is removed first, so files left by an earlier run cannot change the result.
  fs::remove_all(folder);
  std::string error;
  ASSERT_TRUE(files.make_folders(folder.string(), error)) << error;
  const std::string path = files.join(folder.string(), "settings.ini");
  for (const std::string& bytes : {std::string("first\n"), std::string("second, longer\n")}) {
    ASSERT_TRUE(platform::replace_file(files, path, bytes, error)) << error;
    std::string read;
    ASSERT_TRUE(files.read_file(path, read, error)) << error;
    EXPECT_EQ(read, bytes);
  }
  // After both replacements no .partial file is left beside the target.
  EXPECT_FALSE(fs::exists(path + ".partial"));
  EXPECT_TRUE(files.remove_file(path, error)) << error;
  EXPECT_TRUE(files.remove_file(path, error)) << "a missing file is removed";
  std::string read;
  EXPECT_FALSE(files.read_file(path, read, error));
  fs::remove_all(folder);
}

TEST(ResumeRetry, OneTwoFiveTenThirtyThenEveryThirtyMinutes) {
  // Retry numbers start at 1, so retry r is checked against want[r - 1]; from the fifth retry on,
  // and for a retry of 1000000, the wait stays at 30 minutes.
  const int want[] = {1, 2, 5, 10, 30, 30, 30};
  for (int retry = 1; retry <= 7; ++retry) {
    EXPECT_EQ(resume_retry_minutes(retry), want[retry - 1]) << retry;
  }
  EXPECT_EQ(resume_retry_minutes(1000000), 30);
}

}  // namespace
}  // namespace quillax::testing
