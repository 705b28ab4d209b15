// Start-up to the window shown, peak memory of the idle window, and CPU spent in a 10-second
// pause_with_events, against the same figures for a bare Qt window measured in the same run.
// Then a 2000-product catalogue filling the list with process_events after every row, as the
// products command does, against the same fill without event processing, on the offscreen
// platform and on a real X server (Xvfb, started here when DISPLAY is unset).
// Each figure comes from a fresh child process (headless, QT_QPA_PLATFORM=offscreen unless set).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include "form/main_window.h"
#include "platform/qt/qt_ui.h"
#include "support/paint_counter.h"

namespace {

// Reads the real-time clock rather than a per-process one, because run_child reads t0 in the
// parent and child() reads the end time in another process, so both readings must come from one
// system-wide clock.
long long realtime_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Returns the user plus system CPU time of this process in seconds; for example 1 s and 250000 µs
// of user time with no system time gives 1.25.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Peak resident memory of this process in MiB.
double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads like "VmHWM:    51200 kB"; atof skips the spaces and stops at " kB", giving
    // KiB, so 51200 becomes 50.0 MiB. Without the line (no /proc), the result is 0.
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// pause_cpu_percent stays -1 when no pause was timed, and these defaults are what a caller sees
// when a child printed nothing.
struct Figures {
  double startup_ms = 0;
  double peak_mib = 0;
  double pause_cpu_percent = -1;
};

// Child: shows the window, prints "startup_ms peak_mib pause_cpu_percent".
int child(long long t0, bool bare, int pause_ms, int argc, char** argv) {
  // The unique_ptrs are destroyed in reverse order of declaration, so the bare widget goes before
  // its QApplication and the window goes before the ui it was built on.
  std::unique_ptr<quillax::platform::Ui> ui;
  std::unique_ptr<quillax::MainWindow> window;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QWidget> plain;
  QWidget* shown = nullptr;
  if (bare) {
    app = std::make_unique<QApplication>(argc, argv);
    plain = std::make_unique<QWidget>();
    plain->resize(320, 350);
    plain->show();
    shown = plain.get();
  } else {
    ui = quillax::platform::make_qt_ui(argc, argv);
    window = std::make_unique<quillax::MainWindow>(*ui);
    window->create();
    window->show();
    // The window object is not asked for its widget; the last visible top-level widget is taken as
    // the one to wait for.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible()) shown = widget;
    }
  }
  // Exiting with 1 prints nothing, so the parent's sscanf leaves the Figures defaults.
  if (shown == nullptr || !QTest::qWaitForWindowExposed(shown)) return 1;
  // t0 was read in the parent just before fork, so this span covers fork, exec, library loading
  // and Qt start-up up to the first expose.
  const double startup_ms = (realtime_ns() - t0) / 1e6;
  double cpu_percent = -1;
  if (pause_ms > 0) {
    const double before = cpu_seconds();
    if (window) {
      window->pause_with_events(pause_ms);
    } else {
      QTest::qWait(pause_ms);
    }
    // CPU share of one core over the pause; for example 0.05 s of CPU during 10000 ms gives 0.05 /
    // 10 * 100 = 0.5 %.
    cpu_percent = (cpu_seconds() - before) / (pause_ms / 1000.0) * 100.0;
  } else {
    // Without a pause, pending events still get one pass, so the peak read next also covers that
    // pass.
    QCoreApplication::processEvents();
  }
  // The format must match the one run_child scans: three numbers separated by spaces.
  std::printf("%f %f %f\n", startup_ms, peak_mib(), cpu_percent);
  return 0;
}

// Sorts a copy and takes the upper middle value: {3, 1, 2} gives 2 and {1, 2, 3, 4} gives 3. An
// empty vector gives 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

constexpr int kFillRows = 2000;

// Child: fills the list with kFillRows catalogue rows, with process_events after each row or
// without; prints "cpu_ms_per_row paints wall_ms".
int fill_child(bool with_events, int argc, char** argv) {
  std::unique_ptr<quillax::platform::Ui> ui = quillax::platform::make_qt_ui(argc, argv);
  quillax::MainWindow window(*ui);
  window.create();
  window.show();
  QWidget* shown = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) shown = widget;
  }
  if (shown == nullptr || !QTest::qWaitForWindowExposed(shown)) return 1;
  // The first QTableView under the shown window is taken as the list whose paints are counted.
  auto* list = shown->findChild<QTableView*>();
  if (list == nullptr) return 1;
  quillax::testing::PaintCounter counter;
  list->viewport()->installEventFilter(&counter);
  // Lets the paints caused by show settle, then zeroes the counter so it holds only paints from
  // the fill.
  QTest::qWait(100);
  counter.paints = 0;

  const quillax::Text name = quillax::gbk("移动 138 靓号卡 39元套餐");
  const long long wall_start = realtime_ns();
  const double before = cpu_seconds();
  // Row i gets the number i + 1, the same name, "null" and the value 100000 + i; for example row 0
  // gets "1" and 100000.
  for (int i = 0; i < kFillRows; ++i) {
    const int row = window.list_add_row();
    window.list_set_cell(row, 0, std::to_string(i + 1));
    window.list_set_cell(row, 1, name);
    window.list_set_cell(row, 2, "null");
    window.list_set_value(row, 100000 + i);
    if (with_events) window.process_events();
  }
  // Until the list has been painted with its rows, however its painting is paced.
  const int painted = counter.paints;
  // Records the paint count, runs one event pass, then waits up to 2000 ms for at least one more
  // paint. A timeout exits with 1 and prints nothing, leaving the parent's figures at zero.
  window.process_events();
  if (!QTest::qWaitFor([&] { return counter.paints > painted; }, 2000)) return 1;
  // Both CPU and wall time include the wait for that final paint; 0.4 s of CPU over 2000 rows
  // prints 0.2 ms per row.
  const double cpu = cpu_seconds() - before;
  const double wall_ms = (realtime_ns() - wall_start) / 1e6;
  std::printf("%f %d %f\n", cpu * 1000.0 / kFillRows, counter.paints, wall_ms);
  return 0;
}

struct FillFigures {
  double cpu_ms_per_row = 0;
  int paints = 0;
  double wall_ms = 0;
};

// Runs `self` with `args` (and the given platform, when not null), returning what it printed.
std::string run_self(const char* self, const std::vector<std::string>& args, const char* platform) {
  // The child's standard output goes into this pipe, and whatever the child prints is collected as
  // text.
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    // QT_QPA_PLATFORM is set only in the forked child, so the parent's own environment stays as it
    // was.
    if (platform != nullptr) setenv("QT_QPA_PLATFORM", platform, 1);
    std::vector<char*> argv{const_cast<char*>(self)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // execv does no PATH search, so self must be a usable path. A failed exec exits with 127 and
    // prints nothing, so the caller parses empty text.
    execv(self, argv.data());
    _exit(127);
  }
  // The parent must close its write end, or read never sees end of file and the loop blocks even
  // after the child exits.
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(out[0]);
  int status = 0;
  // Only reaps the child. Its exit status is ignored, so a failure shows up only as empty or short
  // text.
  waitpid(pid, &status, 0);
  return text;
}

FillFigures run_fill(const char* self, bool with_events, const char* platform) {
  const std::string text = run_self(self, {"--fill", with_events ? "events" : "plain"}, platform);
  FillFigures figures;
  // On empty text sscanf assigns nothing and the zero defaults are returned.
  std::sscanf(text.c_str(), "%lf %d %lf", &figures.cpu_ms_per_row, &figures.paints,
              &figures.wall_ms);
  return figures;
}

// An X server of our own for the xcb figures when there is no display; its number comes back
// over a pipe (-displayfd), so no display number is guessed. Returns the server's pid or -1.
pid_t start_xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    const std::string fd = std::to_string(fds[1]);
    // Xvfb writes its display number and a newline to the inherited write end given by -displayfd;
    // -nolisten tcp keeps it off the network.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Closing this end lets the read loop end at end of file if Xvfb exits without writing a number.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  // For a reply of "1\n", DISPLAY becomes ":1". Every later child started by run_self inherits it.
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

// Runs three rounds, each an events fill then a plain fill, and reports the medians of CPU per
// row. The paint counts and wall times printed come from the last round only.
void report_fill(const char* self, const char* platform) {
  std::vector<double> events_ms;
  std::vector<double> plain_ms;
  FillFigures events;
  FillFigures plain;
  for (int i = 0; i < 3; ++i) {
    events = run_fill(self, true, platform);
    plain = run_fill(self, false, platform);
    events_ms.push_back(events.cpu_ms_per_row);
    plain_ms.push_back(plain.cpu_ms_per_row);
  }
  const double with = median(events_ms);
  const double without = median(plain_ms);
  // with / 0.2 is the share of the 0.2 ms goal, so 0.1 ms prints 0.50. The ratio divides by the
  // plain figure, which is 0 if the plain child printed nothing.
  std::printf(
      "%s: filling %d rows with process_events after each: %.4f ms CPU per row (goal <= 0.2 "
      "ms, %.2f of it; %d paints of the list, %.0f ms wall); without event processing %.4f ms "
      "per row (%d paints), ratio %.2f\n",
      platform, kFillRows, with, with / 0.2, events.paints, events.wall_ms, without, plain.paints,
      with / without);
}

Figures run_child(const char* self, bool bare, int pause_ms) {
  const long long t0 = realtime_ns();
  // A null platform makes the child inherit QT_QPA_PLATFORM as main set it.
  const std::string text = run_self(
      self, {"--child", std::to_string(t0), bare ? "bare" : "form", std::to_string(pause_ms)},
      nullptr);
  Figures figures;
  std::sscanf(text.c_str(), "%lf %lf %lf", &figures.startup_ms, &figures.peak_mib,
              &figures.pause_cpu_percent);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  // The child modes are handled first. qt_argc = 1 hands only the program name to Qt, so the mode
  // arguments never reach QApplication.
  if (argc >= 3 && std::strcmp(argv[1], "--fill") == 0) {
    int qt_argc = 1;
    return fill_child(std::strcmp(argv[2], "events") == 0, qt_argc, argv);
  }
  if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) {
    int qt_argc = 1;
    return child(std::atoll(argv[2]), std::strcmp(argv[3], "bare") == 0, std::atoi(argv[4]),
                 qt_argc, argv);
  }
  // The last argument, 0, keeps a platform the caller already set; only an unset one becomes
  // offscreen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  constexpr int kRuns = 7;
  std::vector<double> form_ms;
  std::vector<double> bare_ms;
  std::vector<double> form_mib;
  std::vector<double> bare_mib;
  // Bare and form runs alternate within each round, so drift in machine load falls on both series.
  for (int i = 0; i < kRuns; ++i) {
    const Figures bare = run_child(argv[0], true, 0);
    const Figures form = run_child(argv[0], false, 0);
    bare_ms.push_back(bare.startup_ms);
    form_ms.push_back(form.startup_ms);
    bare_mib.push_back(bare.peak_mib);
    form_mib.push_back(form.peak_mib);
  }
  const Figures pause = run_child(argv[0], false, 10000);
  const Figures bare_pause = run_child(argv[0], true, 10000);

  std::printf(
      "start-up to window shown (median of %d): %.1f ms (goal < 300 ms, %.2f of it); "
      "bare Qt window %.1f ms, ratio %.2f\n",
      kRuns, median(form_ms), median(form_ms) / 300.0, median(bare_ms),
      median(form_ms) / median(bare_ms));
  // 80 MB is 80,000,000 bytes, which is 80,000,000 / 1,048,576 ≈ 76.29 MiB, the divisor for the
  // goal share.
  std::printf(
      "peak memory of the idle window: %.1f MiB (goal < 80 MB, %.2f of it); bare Qt "
      "window %.1f MiB, ratio %.2f\n",
      median(form_mib), median(form_mib) / 76.29, median(bare_mib),
      median(form_mib) / median(bare_mib));
  std::printf(
      "CPU during a 10 s pause_with_events: %.3f %% of a core (goal < 1 %%); bare Qt "
      "window in QTest::qWait (polls) 10 s: %.3f %%\n",
      pause.pause_cpu_percent, bare_pause.pause_cpu_percent);

  report_fill(argv[0], "offscreen");
  pid_t xvfb = -1;
  // Xvfb is started only when there is no display; if it fails, DISPLAY stays unset and the else
  // branch reports that.
  if (getenv("DISPLAY") == nullptr) xvfb = start_xvfb();
  if (getenv("DISPLAY") != nullptr) {
    report_fill(argv[0], "xcb");
  } else {
    std::printf("xcb: no X server (Xvfb did not start), fill not measured\n");
  }
  // Only the Xvfb started here is stopped and reaped; an existing display is left alone.
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  return 0;
}
