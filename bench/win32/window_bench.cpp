// Start-up to the window shown, the idle window's working set, and the CPU spent in a 10-second
// pause_with_events, for the Win32 window. Run by bench/win32_window.sh, which starts it (under
// Wine on Linux) with the launch time, in nanoseconds since 1970, the pause in milliseconds and
// optionally "getmessage": the baseline, the same time spent in a plain GetMessage loop. With
// "rows" instead, the second figure is a number of catalogue rows to fill the list with, and the
// figures are the time a row and the working set they add.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>

#include "form/main_window.h"
#include "platform/codepage.h"
#include "platform/win32/win32_ui.h"

namespace {

long long unix_ns() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  const long long ticks =  // 100 ns since 1601
      static_cast<long long>((static_cast<unsigned long long>(now.dwHighDateTime) << 32) |
                             now.dwLowDateTime);
  return (ticks - 116444736000000000LL) * 100;
}

double cpu_seconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

}  // namespace

int main(int argc, char** argv) {
  const long long launched = argc > 1 ? std::atoll(argv[1]) : unix_ns();
  const int pause_ms = argc > 2 ? std::atoi(argv[2]) : 10000;
  quillax::platform::set_local_code_page(quillax::platform::kGbkCodePage);
  std::unique_ptr<quillax::platform::Ui> ui = quillax::platform::make_win32_ui();
  quillax::MainWindow window(*ui);
  window.create();
  window.show();
  window.process_events();  // the first paint
  const double startup_ms = static_cast<double>(unix_ns() - launched) / 1e6;

  window.pause_with_events(500);  // settle
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);

  if (argc > 3 && std::string(argv[3]) == "rows") {
    const int rows = pause_ms;
    const std::string title =
        "\xB9\xE3\xB6\xAB\xD2\xC6\xB6\xAF 138****2233 \xC1\xF7\xC1\xBF\xCD\xF5\xBF\xA8";
    const long long filling = unix_ns();
    for (int k = 0; k < rows; ++k) {
      const int row = window.list_add_row();
      window.list_set_cell(row, 0, std::to_string(row + 1));
      window.list_set_value(row, 310001 + k);
      window.list_set_cell(row, 1, title);
      window.list_set_cell(row, 2, "null");
      window.process_events();  // as the products command does after every row
    }
    const double fill_ms = static_cast<double>(unix_ns() - filling) / 1e6;
    window.pause_with_events(500);  // the last rows painted
    PROCESS_MEMORY_COUNTERS filled{};
    filled.cb = sizeof filled;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &filled, sizeof filled);
    const double added =
        static_cast<double>(filled.WorkingSetSize) - static_cast<double>(memory.WorkingSetSize);
    std::printf(
        "the list filled with %d catalogue rows, events handled after each: %.3f ms a row, "
        "working set %+.1f MiB (%.0f bytes a row)\n",
        rows, fill_ms / rows, added / (1024.0 * 1024.0), added / rows);
    return 0;
  }
  const bool baseline = argc > 3 && std::string(argv[3]) == "getmessage";
  const double before = cpu_seconds();
  if (baseline) {
    const UINT_PTR timer = ::SetTimer(nullptr, 0, static_cast<UINT>(pause_ms), nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_TIMER && message.wParam == timer) break;
      ::DispatchMessageW(&message);
    }
    ::KillTimer(nullptr, timer);
  } else {
    window.pause_with_events(pause_ms);
  }
  const double cpu_percent = (cpu_seconds() - before) / (pause_ms / 1000.0) * 100.0;

  std::printf("start-up to the window shown: %.0f ms\n", startup_ms);
  std::printf("idle working set: %.1f MiB\n",
              static_cast<double>(memory.WorkingSetSize) / (1024.0 * 1024.0));
  std::printf("CPU of a %d ms %s: %.2f %% of a core (goal: under 1 %%)\n", pause_ms,
              baseline ? "GetMessage loop (baseline)" : "pause_with_events", cpu_percent);
  return 0;
}
