// Termination signals turned into a byte on a socket pair, with a deadline for the clean way.
#include "platform/qt/terminate_signals.h"

#include <initializer_list>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillax::platform {
namespace {

// The socket pair: the handler writes to end 1, the loop watches end 0 and drains it.
int g_terminate_fds[2] = {-1, -1};
// The first request's signal; a second request or the deadline exits with 128 plus it, so SIGTERM
// (15) gives 143.
volatile sig_atomic_t g_terminate_signal = 0;
constexpr unsigned kTerminateGraceSeconds = 3;

extern "C" void on_terminate_signal(int signal) {
  if (g_terminate_signal != 0) ::_exit(128 + g_terminate_signal);
  g_terminate_signal = signal;
  const char byte = 1;
  // The write does not block; it can fail when the pair is full, but the bytes already there still
  // wake the loop.
  [[maybe_unused]] const ssize_t written = ::write(g_terminate_fds[1], &byte, 1);
  ::alarm(kTerminateGraceSeconds);
}

extern "C" void on_terminate_deadline(int) { ::_exit(128 + g_terminate_signal); }

}  // namespace

bool watch_terminate_signals() {
  static const bool installed = [] {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_terminate_fds) !=
        0) {
      return false;
    }
    struct sigaction action {};
    action.sa_handler = on_terminate_signal;
    sigemptyset(&action.sa_mask);
    // Calls that the signal interrupts are resumed rather than failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      ::sigaction(signal, &action, nullptr);
      sigaddset(&handled, signal);
    }
    struct sigaction deadline {};
    deadline.sa_handler = on_terminate_deadline;
    sigemptyset(&deadline.sa_mask);
    ::sigaction(SIGALRM, &deadline, nullptr);
    sigaddset(&handled, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
    return true;
  }();
  return installed;
}

int terminate_requests() { return g_terminate_fds[0]; }

void take_terminate_requests() {
  char bytes[16];
  // Reads until the nonblocking end is empty, where read fails instead of waiting.
  while (::read(g_terminate_fds[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace quillax::platform
