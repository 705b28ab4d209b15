// A D-Bus daemon of a test's own, named as this process's session or system bus, with
// python3-dbusmock templates standing in for the desktop's services. Both processes end with
// the object. Qt (QtDBus) tests only.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace quillax::testing {

// Waits (up to 30 s) until `done` holds; false if it never does.
template <typename Done>
bool wait_for(Done done) {
  const QDeadlineTimer deadline(30000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(10);
  }
  return true;
}

class PrivateBus {
 public:
  enum class Kind { session, system };

  explicit PrivateBus(Kind kind) : kind_(kind) {}
  ~PrivateBus() {
    for (QProcess* process : {&mock_, &daemon_}) {
      process->kill();
      process->waitForFinished();
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // A folder that lives as long as the bus, for the socket and whatever else the test keeps.
  const QTemporaryDir& folder() const { return folder_; }

  // Starts the daemon and names it the bus of its kind for this process and its children. Use
  // with ASSERT_NO_FATAL_FAILURE.
  void start() {
    ASSERT_TRUE(folder_.isValid());
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address",
                                  "--address=unix:dir=" + folder_.path()});
    ASSERT_TRUE(daemon_.waitForReadyRead(30000)) << "dbus-daemon did not start";
    const QByteArray address = daemon_.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    qputenv(kind_ == Kind::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS",
            address);
  }

  // Starts dbusmock's `template_name` on the bus and waits until it owns `service`. Use with
  // ASSERT_NO_FATAL_FAILURE.
  void start_mock(const QString& template_name, const QString& service) {
    mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{"-m", "dbusmock"};
    if (kind_ == Kind::system) arguments << "--system";
    arguments << "--template" << template_name;
    mock_.start("/usr/bin/python3", arguments);
    ASSERT_TRUE(mock_.waitForStarted(30000));
    ASSERT_TRUE(wait_for([this, &service] {
      return connection().interface()->isServiceRegistered(service);
    })) << "the mock "
        << template_name.toStdString() << " did not come up";
  }

  QDBusConnection connection() const {
    return kind_ == Kind::system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
  }

 private:
  Kind kind_;
  QTemporaryDir folder_;
  QProcess daemon_;
  QProcess mock_;
};

}  // namespace quillax::testing
