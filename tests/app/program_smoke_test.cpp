// The program binary, started headless and asked to end while it starts up.
#include <chrono>
#include <fstream>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/slow_listener.h"

namespace {

// Starts the program headless with SIGTERM blocked (inherited by the child from the start), so
// a request waits until the program watches for it; it then closes the window through the loop,
// like a click on the close box. Exchanges go to `notice_host` and a dead marketplace.
// The folders the program keeps its record and log in, a scratch one of this test's.
std::string scratch_folder() {
  static const std::string folder =
      ::testing::TempDir() + "quillax-smoke-" + std::to_string(::getpid());
  return folder;
}

pid_t start_program(const std::string& notice_host) {
  // The environment is made before the fork: the child of a threaded process only execs.
  std::vector<std::string> settings = {
      "QT_QPA_PLATFORM=offscreen", "QUILLAX_NOTICE_HOST=" + notice_host,
      "QUILLAX_MARKET_HOST=127.0.0.1:1", "XDG_DATA_HOME=" + scratch_folder() + "/data",
      "XDG_STATE_HOME=" + scratch_folder() + "/state"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view line(*entry);
    if (!line.starts_with("QT_QPA_PLATFORM=") && !line.starts_with("QUILLAX_NOTICE_HOST=") &&
        !line.starts_with("QUILLAX_MARKET_HOST=") && !line.starts_with("XDG_DATA_HOME=") &&
        !line.starts_with("XDG_STATE_HOME=")) {
      settings.emplace_back(line);
    }
  }
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  // The program built here, or an installed one (the package test names it).
  const char* const installed = ::getenv("QUILLAX_INSTALLED_PROGRAM");
  const char* const program = installed != nullptr ? installed : QUILLAX_PROGRAM;
  char* const argv[] = {const_cast<char*>(program), nullptr};

  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &terminate, &previous);  // inherited by the child from the start
  const pid_t pid = ::fork();
  if (pid != 0) ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (pid == 0) {
    ::execve(program, argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

TEST(Program, ShowsTheWindowAndEndsCleanlyWhenClosed) {
  // Any exchange stays on this machine and fails at once.
  const pid_t pid = start_program("127.0.0.1:1");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Its log, in the state folder: the start-up line first, then the announcement's exchange.
  std::ifstream log(scratch_folder() + "/state/quillax/quillax.log");
  std::string first;
  ASSERT_TRUE(std::getline(log, first));
  EXPECT_NE(first.find(" start Quillax上架助手 1.2 on Linux"), std::string::npos) << first;
}

// SIGTERM while the announcement is still being received ends the program cleanly and at once,
// whether the host says nothing or trickles a 50 MiB answer.
TEST(Program, SigtermEndsItWhileTheAnnouncementHostHoldsOn) {
  using quillax::testing::SlowListener;
  for (const SlowListener::Mode mode : {SlowListener::Mode::silent, SlowListener::Mode::trickle}) {
    SCOPED_TRACE(mode == SlowListener::Mode::silent ? "silent" : "trickling");
    SlowListener host(mode);
    const pid_t pid = start_program(host.host());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(host.wait_for_request(std::chrono::seconds(30)));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);  // the clean way, not the forced end
  }
}

}  // namespace
