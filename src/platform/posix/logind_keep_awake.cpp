// Keep-awake on Linux: a logind inhibitor ("sleep:idle", mode "block") over the system bus. logind
// keeps it while the descriptor it hands back stays open, so the descriptor is held until the
// object is destroyed or the process ends; it is close-on-exec, so a browser started from the
// window does not keep the machine awake after the program.
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include "platform/diagnostics.h"
#include "platform/power.h"

namespace quillax::platform {
namespace {

// How long the window's thread waits for logind's answer; the bus answers in milliseconds, but a
// wedged bus must not freeze the window for D-Bus's default 25 s.
constexpr int kInhibitTimeoutMs = 5000;

std::string failure(const std::string& what, const QDBusError& error) {
  return "keep-awake: " + what + " (" + error.name().toStdString() + ": " +
         error.message().toStdString() + "); the system may sleep while the timer is armed";
}

class LogindKeepAwake final : public KeepAwake {
 public:
  ~LogindKeepAwake() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool hold() override {
    if (fd_ >= 0) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
      diagnose(failure("no system bus", bus.lastError()));
      return false;
    }
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep:idle") << QString::fromUtf8("Quillax上架助手")
            << QString::fromUtf8("定时更新") << QStringLiteral("block");
    const QDBusMessage reply = bus.call(inhibit, QDBus::Block, kInhibitTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
      diagnose(failure("logind did not take the inhibitor", QDBusError(reply)));
      return false;
    }
    const QList<QVariant> arguments = reply.arguments();
    const QDBusUnixFileDescriptor handed =
        arguments.size() == 1 ? qvariant_cast<QDBusUnixFileDescriptor>(arguments[0])
                              : QDBusUnixFileDescriptor();
    // The reply's own copy closes with `handed`; keep one of ours.
    const int fd = handed.isValid() ? ::fcntl(handed.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
    if (fd < 0) {
      diagnose(
          "keep-awake: logind's answer to the inhibitor carried no descriptor; the system may "
          "sleep while the timer is armed");
      return false;
    }
    fd_ = fd;
    return true;
  }

 private:
  int fd_ = -1;  // the inhibitor's descriptor while held
};

}  // namespace

std::unique_ptr<KeepAwake> make_keep_awake() { return std::make_unique<LogindKeepAwake>(); }

}  // namespace quillax::platform
