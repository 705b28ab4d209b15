// Sends a window the desktop's hung-window probe, _NET_WM_PING, the way a window manager does,
// and times each answer (the window's client sends the message back to the root window).
// Usage: x11_ping WINDOW_ID COUNT LIMIT_MS
// Prints one line per ping; exits 0 when the window offers the protocol and every ping came back
// within LIMIT_MS, 1 when one did not, 2 on a usage or display error.
#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <thread>

#include "support/x11_protocols.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to `limit` for the ping stamped `stamp` to come back; its delay, or a negative
// value when none came.
double await_answer(Display* display, Atom protocols, Atom ping, long stamp,
                    std::chrono::milliseconds limit) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + limit;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == protocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -1;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: x11_ping WINDOW_ID COUNT LIMIT_MS\n");
    return 2;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const int count = std::atoi(argv[2]);
  const int limit_ms = std::atoi(argv[3]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_ping: no display\n");
    return 2;
  }
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  if (!quillax::testing::offers_protocol(display, window, "_NET_WM_PING")) {
    std::fprintf(stderr, "x11_ping: window 0x%lx does not offer _NET_WM_PING\n", window);
    return 1;
  }
  // The answer goes to the root window: seen by whoever selects its substructure events.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  double worst = 0;
  int answered = 0;
  for (int i = 1; i <= count; ++i) {
    quillax::testing::send_protocol(display, window, "_NET_WM_PING",
                                    i);  // the stamp the answer echoes
    // A manager waits seconds before it calls a window hung; waiting as long here tells a late
    // answer from none.
    const double delay =
        await_answer(display, protocols, ping, i, std::chrono::milliseconds(limit_ms * 10));
    if (delay < 0) {
      std::printf("ping %d: no answer\n", i);
      worst = 1e9;
    } else {
      std::printf("ping %d: %.1f ms\n", i, delay);
      ++answered;
      if (delay > worst) worst = delay;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  XCloseDisplay(display);
  std::printf("answered %d of %d, longest %.1f ms (limit %d ms)\n", answered, count,
              answered == count ? worst : -1.0, limit_ms);
  return answered == count && worst <= limit_ms ? 0 : 1;
}
