// Process claims on Linux: flock files, held by the kernel for as long as the holder lives.
#include "platform/claim.h"

#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/diagnostic_lines.h"

extern char** environ;

namespace quillax::platform {
using testing::DiagnosticLines;

namespace {

constexpr char kName[] = "quillax-timed-update-0123456789abcdef";

// A fresh folder under the test's temporary folder.
std::string make_temp_folder() {
  std::string pattern = ::testing::TempDir() + "claim-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Sets or (null) unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// Another process holds the claim; it started a long-lived program of its own (as the window
// starts a browser). Once the holder is killed with SIGKILL the claim is free, although the
// program it started still runs.
TEST(ProcessClaims, HeldByAnotherProcessUntilItIsKilled) {
  const std::string runtime = make_temp_folder();
  ASSERT_FALSE(runtime.empty());
  const ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(report[0]);
    const auto claims = make_process_claims();
    const bool held = claims->claim(kName) == ClaimOutcome::held;
    pid_t started = 0;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "600";
    char* const argv[] = {sleep_path, seconds, nullptr};
    if (held && ::posix_spawn(&started, sleep_path, nullptr, nullptr, argv, environ) != 0) {
      started = 0;
    }
    if (::write(report[1], &started, sizeof started) != sizeof started) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(report[1]);
  pid_t started = 0;
  ASSERT_EQ(::read(report[0], &started, sizeof started), static_cast<ssize_t>(sizeof started));
  ::close(report[0]);
  ASSERT_GT(started, 0) << "the holder did not get the claim";

  {
    const auto claims = make_process_claims();
    EXPECT_EQ(claims->claim(kName), ClaimOutcome::taken);
    EXPECT_EQ(claims->claim("quillax-timed-update-other"), ClaimOutcome::held);
  }

  ::kill(holder, SIGKILL);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  const auto claims = make_process_claims();
  EXPECT_EQ(claims->claim(kName), ClaimOutcome::held);
  EXPECT_EQ(claims->claim(kName), ClaimOutcome::held);  // once held, it stays held

  ::kill(started, SIGKILL);
  ::waitpid(started, nullptr, 0);
}

// Where the claim file goes, and what happens when no folder will take it.
TEST(ProcessClaims, RuntimeFolderFirstThenTheDataFolder) {
  const std::string base = make_temp_folder();
  ASSERT_FALSE(base.empty());
  const std::string runtime = base + "/runtime";
  const std::string not_a_folder = base + "/file";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  std::ofstream(not_a_folder) << "x";
  const std::string data = base + "/data";  // made on demand
  const std::string data_under_a_file = not_a_folder + "/data";
  const std::string file = std::string("/") + kName + ".lock";

  struct Case {
    const char* name;
    const char* runtime;
    const char* data_home;
    ClaimOutcome want;
    std::string want_file;
    bool want_diagnosis;
  };
  const Case cases[] = {
      {"the runtime folder", runtime.c_str(), data.c_str(), ClaimOutcome::held, runtime + file,
       false},
      {"no runtime folder", nullptr, data.c_str(), ClaimOutcome::held, data + "/quillax" + file,
       false},
      {"an unusable runtime folder", not_a_folder.c_str(), data.c_str(), ClaimOutcome::held,
       data + "/quillax" + file, true},
      {"nowhere to put it", not_a_folder.c_str(), data_under_a_file.c_str(),
       ClaimOutcome::unavailable, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv env_runtime("XDG_RUNTIME_DIR", c.runtime);
    const ScopedEnv env_data("XDG_DATA_HOME", c.data_home);
    std::remove((runtime + file).c_str());
    std::remove((data + "/quillax" + file).c_str());
    const DiagnosticLines diagnostics;
    const auto claims = make_process_claims();
    EXPECT_EQ(claims->claim(kName), c.want);
    if (!c.want_file.empty()) {
      EXPECT_EQ(::access(c.want_file.c_str(), F_OK), 0) << c.want_file;
    }
    EXPECT_EQ(!diagnostics.lines.empty(), c.want_diagnosis);
    for (const std::string& line : diagnostics.lines) {
      EXPECT_NE(line.find(not_a_folder), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace quillax::platform
