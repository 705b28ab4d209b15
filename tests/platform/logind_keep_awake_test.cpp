// Keep-awake on Linux against a mock logind (python3-dbusmock's template) on a private bus that
// the test starts and names as the system bus.
#include <csignal>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <vector>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "app/timed_update.h"
#include "platform/power.h"
#include "support/diagnostic_lines.h"
#include "support/fake_ui.h"
#include "support/private_bus.h"

extern char** environ;

namespace quillax {
using platform::make_keep_awake;
using testing::DiagnosticLines;
using testing::PrivateBus;
using testing::wait_for;

namespace {

// One inhibitor as logind lists it.
struct Inhibitor {
  QString what, who, why, mode;
};

// logind's ListInhibitors on the system bus; nullopt-like (ok == false) when the call fails.
std::vector<Inhibitor> list_inhibitors(bool& ok) {
  const QDBusMessage reply = QDBusConnection::systemBus().call(
      QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "ListInhibitors"));
  ok = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1;
  std::vector<Inhibitor> inhibitors;
  if (!ok) return inhibitors;
  const QDBusArgument list = reply.arguments()[0].value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    Inhibitor inhibitor;
    uint uid = 0, pid = 0;
    list.beginStructure();
    list >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid >> pid;
    list.endStructure();
    inhibitors.push_back(inhibitor);
  }
  list.endArray();
  return inhibitors;
}

// The pipes this process has a descriptor of ("pipe:[inode]"): logind hands the inhibitor over as
// one. Pipes, not descriptors: the bus library may hold a passing copy of the same one.
std::set<std::string> open_pipes() {
  std::set<std::string> pipes;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.starts_with("pipe:")) pipes.insert(target);
  }
  return pipes;
}

class LogindKeepAwakeTest : public ::testing::Test {
 protected:
  PrivateBus bus_{PrivateBus::Kind::system};
};

TEST_F(LogindKeepAwakeTest, AnInhibitorFromHoldUntilTheObjectEnds) {
  int argc = 1;
  char name[] = "logind_keep_awake_test";
  char* argv[] = {name, nullptr};
  const QCoreApplication app(argc, argv);
  ASSERT_NO_FATAL_FAILURE(bus_.start());

  {
    SCOPED_TRACE("a bus without logind: the program goes on and says why");
    const DiagnosticLines diagnostics;
    EXPECT_FALSE(make_keep_awake()->hold());
    ASSERT_EQ(diagnostics.lines.size(), 1u);
    EXPECT_NE(diagnostics.lines[0].find("logind did not take the inhibitor"), std::string::npos)
        << diagnostics.lines[0];
  }

  ASSERT_NO_FATAL_FAILURE(bus_.start_mock("logind", "org.freedesktop.login1"));
  bool ok = false;
  EXPECT_TRUE(list_inhibitors(ok).empty());
  ASSERT_TRUE(ok);

  // 按钮4 after a login: an idle interval asks nothing, a positive one takes the inhibitor.
  auto keep_awake = make_keep_awake();
  testing::FakeUi ui;
  MainWindow window(ui);
  window.create();
  MarketState market;
  market.cookie_jar = "qlx_session=x";
  TimedUpdateState timed;
  timed.keep_awake = keep_awake.get();
  const std::set<std::string> pipes = open_pipes();
  window.set_text(Control::Edit3, "0");
  start_timed_update(window, market, timed);
  EXPECT_TRUE(list_inhibitors(ok).empty());
  window.set_text(Control::Edit3, "90");
  start_timed_update(window, market, timed);
  EXPECT_EQ(open_pipes().size(), pipes.size() + 1);  // the inhibitor's descriptor, held
  const std::vector<Inhibitor> inhibitors = list_inhibitors(ok);
  ASSERT_EQ(inhibitors.size(), 1u);
  EXPECT_EQ(inhibitors[0].what, "sleep:idle");
  EXPECT_EQ(inhibitors[0].who, QString::fromUtf8("Quillax上架助手"));
  EXPECT_EQ(inhibitors[0].why, QString::fromUtf8("定时更新"));
  EXPECT_EQ(inhibitors[0].mode, "block");
  EXPECT_TRUE(keep_awake->hold());  // asking again takes no second inhibitor
  EXPECT_EQ(list_inhibitors(ok).size(), 1u);

  // A program started meanwhile (as the window starts a browser) gets no copy of the descriptor,
  // so it does not keep the machine awake after the program.
  pid_t child = 0;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "600";
  char* const child_argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, child_argv, environ), 0);

  // logind drops the inhibitor when its descriptor closes: with the object, or the process.
  keep_awake.reset();
  EXPECT_TRUE(wait_for([&ok] {
    const bool none = list_inhibitors(ok).empty();
    return ok && none;
  })) << "the inhibitor outlived the object: a child process holds its descriptor";
  EXPECT_EQ(open_pipes(), pipes);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// With no system bus at all the program goes on and says why.
TEST(LogindKeepAwake, NoSystemBus) {
  int argc = 1;
  char name[] = "logind_keep_awake_test";
  char* argv[] = {name, nullptr};
  const QCoreApplication app(argc, argv);
  const QTemporaryDir folder;
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder.path() + "/no-bus").toUtf8());
  const DiagnosticLines diagnostics;
  EXPECT_FALSE(make_keep_awake()->hold());
  ASSERT_EQ(diagnostics.lines.size(), 1u);
  EXPECT_NE(diagnostics.lines[0].find("no system bus"), std::string::npos) << diagnostics.lines[0];
}

}  // namespace
}  // namespace quillax
