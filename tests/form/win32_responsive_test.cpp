// The Win32 window while an answer stalls, under Wine: the window's thread answers the
// hung-window probes (a sent message; the X11 ping that win32_ping_test.sh sends) and repaints,
// a real click on a button and the timer's tick are held until the answer has come, and a close
// (the close box, Alt+F4, the session's end) gives the exchange up at once.
// winsock2.h before windows.h, which would otherwise bring in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "form/main_window.h"
#include "http/fetch.h"
#include "platform/codepage.h"
#include "platform/win32/win32_ui.h"
#include "support/win32_probe.h"

namespace quillax {
namespace {

using testing::win32::RepeatUntil;
using Clock = std::chrono::steady_clock;

constexpr int kStallSeconds = 10;

// A plain-HTTP listener on 127.0.0.1 that reads one request and holds its answer ("ok") for up
// to kStallSeconds, until the test opens the gate.
class StallingListener {
 public:
  StallingListener() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ::ntohs(address.sin_port);
    ::listen(listener_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  ~StallingListener() {
    open();
    ::closesocket(listener_);
    thread_.join();
    ::WSACleanup();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }
  int requests() const { return requests_.load(); }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  void serve() {
    const SOCKET client = ::accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    ++requests_;
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::seconds(kStallSeconds), [this] { return open_; });
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    ::send(client, answer.data(), static_cast<int>(answer.size()), 0);
    ::closesocket(client);
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::thread thread_;
};

// A shown main window over the Win32 backend.
struct Shown {
  std::unique_ptr<platform::Ui> ui = platform::make_win32_ui();
  MainWindow window{*ui};
  HWND top = nullptr;

  Shown() {
    platform::set_local_code_page(platform::kGbkCodePage);
    window.create();
    window.show();
    top = ::FindWindowW(platform::kWin32WindowClass, nullptr);
  }
  HWND control(Control c) const {
    return ::GetDlgItem(top, platform::kWin32ControlIdBase + window.id(c));
  }
};

TEST(Win32Responsive, StalledAnswerLeavesTheWindowAliveAndHoldsTheClickAndTheTick) {
  StallingListener server;
  Shown shown;
  ASSERT_NE(shown.top, nullptr);
  bool answered = false;
  int clicks = 0;
  int ticks = 0;
  bool early = false;
  shown.window.on_event(Control::Button3, [&] {
    ++clicks;
    early = early || !answered;
  });
  shown.window.on_event(Control::Timer1, [&] {
    ++ticks;
    early = early || !answered;
    shown.window.set_timer_period(0);
  });

  // The probes, from a thread timer that the wait dispatches like any other window's message.
  std::atomic<bool> probe_answered{false};
  std::atomic<bool> hung{true};
  std::thread prober;
  bool repainted = false;
  int step = 0;
  RepeatUntil probe([&] {
    if (server.requests() == 0) return false;
    ++step;
    if (step == 1) {
      ::InvalidateRect(shown.top, nullptr, TRUE);
      testing::win32::click(shown.control(Control::Button3));
      shown.window.set_timer_period(10);  // falls due during the stall
      prober = std::thread([&] {
        DWORD_PTR result = 0;
        probe_answered =
            ::SendMessageTimeoutW(shown.top, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0;
        hung = ::IsHungAppWindow(shown.top) != FALSE;
      });
      return false;
    }
    if (step < 40) return false;  // 200 ms or so
    repainted = ::GetUpdateRect(shown.top, nullptr, FALSE) == FALSE;
    answered = true;
    server.open();
    return true;
  });
  const Bytes body = wininet_fetch(server.url());
  shown.window.pause_with_events(300);  // what was held runs now
  prober.join();

  EXPECT_EQ(std::string(body.begin(), body.end()), "ok");
  EXPECT_TRUE(probe_answered);
  EXPECT_FALSE(hung);
  EXPECT_TRUE(repainted);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(early);
}

// The desktop's own probe under Wine: the X11 _NET_WM_PING a window manager sends, which Wine
// answers on the window's thread. win32_ping_test.sh sends the pings from the Linux side once
// this test says the answer stalls, and tells it when they are done; QUILLAX_PING_STATE names
// the folder both sides see.
TEST(Win32Responsive, AnswersTheDesktopsPingWhileTheAnswerStalls) {
  const char* state = std::getenv("QUILLAX_PING_STATE");
  if (state == nullptr) GTEST_SKIP() << "the pings come from win32_ping_test.sh";
  const std::string stalled = std::string(state) + "\\stalled";
  const std::string pinged = std::string(state) + "\\pinged";
  StallingListener server;
  Shown shown;
  ASSERT_NE(shown.top, nullptr);
  // Told and opened from a thread of its own: a window's thread that blocked could not do it.
  std::atomic<bool> told{false};
  std::atomic<bool> done{false};
  std::thread gate([&] {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(kStallSeconds);
    while (server.requests() == 0 && Clock::now() < limit) ::Sleep(5);
    told = ::CloseHandle(::CreateFileA(stalled.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)) != FALSE;
    while (::GetFileAttributesA(pinged.c_str()) == INVALID_FILE_ATTRIBUTES &&
           Clock::now() < limit) {
      ::Sleep(5);
    }
    done = Clock::now() < limit;
    server.open();
  });
  const Bytes body = wininet_fetch(server.url());
  gate.join();
  EXPECT_EQ(std::string(body.begin(), body.end()), "ok");
  EXPECT_TRUE(told);
  EXPECT_TRUE(done) << "the answer came before the pings were done";
}

using testing::win32::CloseWay;

class Win32ResponsiveClose : public ::testing::TestWithParam<CloseWay> {};

// The close comes while the answer stalls for 10 s: the exchange is given up long before, the
// window is closed, and nothing runs after.
TEST_P(Win32ResponsiveClose, CloseDuringAStalledAnswerEndsTheExchange) {
  StallingListener server;
  Shown shown;
  ASSERT_NE(shown.top, nullptr);
  int ticks = 0;
  shown.window.on_event(Control::Timer1, [&] { ++ticks; });
  RepeatUntil close([&] {
    if (server.requests() == 0) return false;
    if (shown.window.timer_period() == 0) {
      shown.window.set_timer_period(5);  // a tick falls due and is held
      return false;
    }
    testing::win32::close_by(shown.top, GetParam());
    return true;
  });
  const Clock::time_point start = Clock::now();
  const Bytes body = wininet_fetch(server.url());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(kStallSeconds - 2));
  EXPECT_TRUE(body.empty());
  EXPECT_TRUE(shown.window.closed());
  EXPECT_EQ(shown.window.timer_period(), 0);
  shown.window.process_events();
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(server.requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, Win32ResponsiveClose,
                         ::testing::ValuesIn(testing::win32::kCloseWays),
                         [](const ::testing::TestParamInfo<CloseWay>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace quillax
