// The window during exchanges, on the Qt backend (offscreen unless QT_QPA_PLATFORM says
// otherwise), each figure from a fresh child process:
//  - the cost of an exchange on loopback through the window's wait (worker thread, events held)
//    against the same exchange made in place, measured in the same run;
//  - while an answer stalls: the longest gap between the window's 10 ms timer ticks and the
//    longest delay of a call posted to the window's thread (the desktop's hung-window probe),
//    against the same figures of an idle window;
//  - from SIGTERM to the process's end while an answer stalls and while a 50 000-product page
//    fills the list, against the same for an idle window.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "form/main_window.h"
#include "http/fetch.h"
#include "market/marketplace.h"
#include "platform/codepage.h"
#include "platform/qt/qt_ui.h"
#include "support/stalling_server.h"
#include "support/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The program's window over the Qt backend, shown, with 按钮2 bound to the products command.
struct Program {
  std::unique_ptr<quillax::platform::Ui> ui;
  std::unique_ptr<quillax::MainWindow> window;
  quillax::MarketState state;

  Program(int& argc, char** argv) {
    quillax::platform::set_local_code_page(quillax::platform::kGbkCodePage);
    ui = quillax::platform::make_qt_ui(argc, argv);
    window = std::make_unique<quillax::MainWindow>(*ui);
    window->create();
    window->on_event(quillax::Control::Button2,
                     [this] { quillax::products_command(*window, state); });
    window->show();
  }
};

constexpr int kExchanges = 400;
constexpr int kRounds = 5;

// This process's CPU time (every thread's) in microseconds.
double cpu_us() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto us = [](const timeval& t) { return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

// A loopback HTTPS server in a process of its own, so that this one's CPU time is the client's
// alone. Returns its URL; QUILLAX_CA_FILE then trusts it.
std::string start_server_process() {
  int ready[2];
  if (::pipe(ready) != 0) return {};
  if (::fork() == 0) {
    ::close(ready[0]);
    quillax::testing::TestServer server([](const quillax::testing::RecordedRequest&) {
      return quillax::testing::CannedResponse{200, {}, std::string(512, 'x')};
    });
    const std::string line =
        server.url("/api/plan-market/user/shop") + "\n" + std::getenv("QUILLAX_CA_FILE") + "\n";
    [[maybe_unused]] const ssize_t written = ::write(ready[1], line.data(), line.size());
    ::close(ready[1]);
    ::pause();  // until the bench ends it
    ::_exit(0);
  }
  ::close(ready[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = ::read(ready[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(ready[0]);
  const std::size_t first = text.find('\n');
  if (first == std::string::npos) return {};
  ::setenv("QUILLAX_CA_FILE",
           text.substr(first + 1, text.find('\n', first + 1) - first - 1).c_str(), 1);
  return text.substr(0, first);
}

struct Cost {
  double wall_us = 0;
  double cpu_us = 0;
};

// Child: per exchange, the wall time and this process's CPU time, in place (a thread without a
// window) and through the window's wait, rounds alternating; prints
// "in_place_wall in_place_cpu waited_wall waited_cpu" (microseconds, medians).
int cost_child(int argc, char** argv) {
  ::signal(SIGCHLD, SIG_IGN);
  const pid_t group = ::getpid();
  ::setpgid(0, 0);
  const std::string url = start_server_process();
  if (url.empty()) return 1;
  Program program(argc, argv);
  const auto exchanges = [&](std::vector<Cost>& into) {
    const Clock::time_point start = Clock::now();
    const double cpu_start = cpu_us();
    for (int i = 0; i < kExchanges; ++i) quillax::wininet_fetch(url);
    into.push_back({ms_since(start) * 1000.0 / kExchanges, (cpu_us() - cpu_start) / kExchanges});
  };
  std::vector<Cost> warm;
  exchanges(warm);  // the connection and the TLS session, and the worker's start
  std::vector<Cost> in_place;
  std::vector<Cost> waited;
  for (int round = 0; round < kRounds; ++round) {
    std::thread plain([&] { exchanges(in_place); });
    plain.join();
    exchanges(waited);  // on the window's thread
  }
  const auto med = [](const std::vector<Cost>& costs, double Cost::*field) {
    std::vector<double> values;
    for (const Cost& cost : costs) values.push_back(cost.*field);
    return median(values);
  };
  std::printf("%f %f %f %f\n", med(in_place, &Cost::wall_us), med(in_place, &Cost::cpu_us),
              med(waited, &Cost::wall_us), med(waited, &Cost::cpu_us));
  std::fflush(stdout);
  ::signal(SIGTERM, SIG_IGN);
  ::kill(-group, SIGTERM);  // the server process
  return 0;
}

// Child: the longest gap between 10 ms ticks of a timer on the window's thread and the longest
// delay of a call posted there every 20 ms, over 2 s, while the first answer stalls (or the
// window idles); prints "tick_gap_ms post_delay_ms".
int probe_child(bool stalled, int argc, char** argv) {
  quillax::testing::StallingServer server("{}");
  Program program(argc, argv);
  QObject context;
  double tick_gap = 0;
  double post_delay = 0;
  Clock::time_point last_tick = Clock::now();
  bool measuring = false;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (measuring) tick_gap = std::max(tick_gap, ms_since(last_tick));
    last_tick = Clock::now();
  });
  ticker.start(10);
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const Clock::time_point posted = Clock::now();
      QMetaObject::invokeMethod(
          &context,
          [&, posted] {
            if (measuring) post_delay = std::max(post_delay, ms_since(posted));
          },
          Qt::QueuedConnection);
    }
  });
  QTimer::singleShot(200, [&] {
    measuring = true;
    last_tick = Clock::now();
  });
  QTimer::singleShot(2200, [&] {
    measuring = false;
    server.open();
  });
  if (stalled) {
    QTimer::singleShot(0, [&] {
      quillax::wininet_fetch("https://" + server.host() + "/x");
      QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    });
  } else {
    QTimer::singleShot(2300, [] { QCoreApplication::exit(0); });
  }
  QApplication::exec();
  stop = true;
  poster.join();
  std::printf("%f %f\n", tick_gap, post_delay);
  return 0;
}

// Child: runs the program's loop; prints "ready" once the state to end in is reached (the answer
// stalls, the list has 5 000 of a 50 000-product page's rows, or at once), then waits for the
// parent's SIGTERM.
int end_child(const std::string& state, int argc, char** argv) {
  std::string page = R"({"data":{"last_page":1,"data":[)";
  for (int i = 1; i <= 50000; ++i) {
    if (i > 1) page += ',';
    page += R"({"id":)" + std::to_string(i) + R"(,"title":"p)" + std::to_string(i) +
            R"(","added":null})";
  }
  page += "]}}";
  quillax::testing::StallingServer stalling("{}");
  quillax::testing::TestServer big([&page](const quillax::testing::RecordedRequest&) {
    return quillax::testing::CannedResponse{200, {}, page};
  });
  const std::string host =
      state == "stalled" ? stalling.host() : "127.0.0.1:" + std::to_string(big.port());
  ::setenv("QUILLAX_MARKET_HOST", host.c_str(), 1);
  if (state == "rows") stalling.open();
  Program program(argc, argv);
  bool told = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const bool ready = state == "idle" || (state == "stalled" && stalling.requests() > 0) ||
                       (state == "rows" && program.window->list_row_count() >= 5000);
    if (told || !ready) return;
    told = true;
    std::printf("ready\n");
    std::fflush(stdout);
  });
  watch.start(5);
  if (state != "idle") {
    QTimer::singleShot(0, [&] { quillax::products_command(*program.window, program.state); });
  }
  program.ui->run();
  return 0;
}

// Runs this program as a child with `args`; returns its stdout (and, for an end child, the
// milliseconds from SIGTERM to its end in `end_ms`).
std::string run_child(const char* self, std::vector<std::string> args, double* end_ms = nullptr) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv{const_cast<char*>(self)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(self, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (end_ms != nullptr && text.find("ready\n") != std::string::npos) {
      const Clock::time_point sent = Clock::now();
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
      *end_ms = ms_since(sent);
      ::close(out[0]);
      return text;
    }
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc >= 2 && std::strcmp(argv[1], "cost") == 0) return cost_child(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "probe") == 0) {
    return probe_child(std::strcmp(argv[2], "stalled") == 0, argc, argv);
  }
  if (argc >= 3 && std::strcmp(argv[1], "end") == 0) return end_child(argv[2], argc, argv);

  const char* self = "/proc/self/exe";
  double in_wall = 0, in_cpu = 0, wait_wall = 0, wait_cpu = 0;
  std::sscanf(run_child(self, {"cost"}).c_str(), "%lf %lf %lf %lf", &in_wall, &in_cpu, &wait_wall,
              &wait_cpu);
  std::printf("exchange on loopback (HTTPS, kept connection), median of %d rounds of %d:\n",
              kRounds, kExchanges);
  std::printf("  client CPU: in place %.1f us, through the window's wait %.1f us\n", in_cpu,
              wait_cpu);
  std::printf("  extra CPU %.3f ms per exchange (goal < 0.1 ms), ratio %.2f\n",
              (wait_cpu - in_cpu) / 1000.0, in_cpu > 0 ? wait_cpu / in_cpu : 0.0);
  std::printf("  wall: in place %.1f us, through the wait %.1f us, extra %.3f ms, ratio %.2f\n",
              in_wall, wait_wall, (wait_wall - in_wall) / 1000.0,
              in_wall > 0 ? wait_wall / in_wall : 0.0);
  std::printf(
      "  (wall includes two thread wake-ups per exchange: on a loaded machine the\n"
      "   scheduler's delay, not the program's work)\n");

  double idle_gap = 0, idle_post = 0, stall_gap = 0, stall_post = 0;
  std::sscanf(run_child(self, {"probe", "idle"}).c_str(), "%lf %lf", &idle_gap, &idle_post);
  std::sscanf(run_child(self, {"probe", "stalled"}).c_str(), "%lf %lf", &stall_gap, &stall_post);
  std::printf("window's thread over 2 s (idle / answer stalling):\n");
  std::printf("  longest gap of a 10 ms timer %.1f / %.1f ms\n", idle_gap, stall_gap);
  std::printf("  longest delay of a posted call (the probe) %.1f / %.1f ms (goal < 200 ms)\n",
              idle_post, stall_post);

  std::printf("SIGTERM to the process's end (goal < 1000 ms), median of 3:\n");
  double idle_end = 0;
  for (const char* state : {"idle", "stalled", "rows"}) {
    std::vector<double> ends;
    for (int i = 0; i < 3; ++i) {
      double end_ms = -1;
      run_child(self, {"end", state}, &end_ms);
      ends.push_back(end_ms);
    }
    const double end = median(ends);
    if (std::strcmp(state, "idle") == 0) idle_end = end;
    std::printf("  %-8s %.1f ms, ratio to idle %.2f\n", state, end,
                idle_end > 0 ? end / idle_end : 0.0);
  }
  return 0;
}
