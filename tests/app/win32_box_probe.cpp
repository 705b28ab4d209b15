// Looks, from a process of its own under the same Wine server, at the 公告 box that quillax.exe
// shows for an announcement, once the box has stopped moving: it stands inside the work area of
// the main window's monitor, centred on that window (clamped into the work area), belongs to it,
// shows the text expected for CASE (cut at 10 000 characters and "…"), scrolls it, and has its
// 是/否 buttons inside it. Prints what it saw; exits 0 when all holds, 1 when not, 2 when no box
// showed within a minute.
// Usage: win32_box_probe CASE   (word | chinese | lines, as win32_box_test.sh serves them)
// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win32/win32_ui.h"
#include "support/win32_probe.h"

namespace {

using quillax::testing::win32::BoxView;
using quillax::testing::win32::find_box;

std::wstring repeated(const std::wstring& piece, int times) {
  std::wstring all;
  for (int i = 0; i < times; ++i) all += piece;
  return all;
}

// The text the box shows for each announcement title the test serves (the title itself is
// made the same way on the serving side).
bool expected_text(const std::string& name, std::wstring& shown) {
  if (name == "word") {  // 10 240 letters, then 公告: cut after the first 10 000
    for (int i = 0; i < 10000; ++i) shown += static_cast<wchar_t>(L'a' + i % 26);
    shown += L"…";
  } else if (name == "chinese") {  // 10 000 characters without punctuation: shown whole
    shown = repeated(L"新版本发布", 2000);
  } else if (name == "lines") {  // 300 lines of one character, each ending in CR LF in the view
    shown = repeated(L"公\r\n", 300);
  } else {
    return false;
  }
  return true;
}

// The work area of the monitor of the program's main window.
bool main_work_area(RECT& work) {
  HWND main = ::FindWindowW(quillax::platform::kWin32WindowClass, nullptr);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (main == nullptr ||
      !::GetMonitorInfoW(::MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor)) {
    return false;
  }
  work = monitor.rcWork;
  return true;
}

HWND find_notice_box() {
  HWND box = ::FindWindowW(L"#32770", L"公告");
  return box != nullptr && ::IsWindowVisible(box) ? box : nullptr;
}

bool check(bool holds, const char* what) {
  std::printf("%s: %s\n", holds ? "ok" : "FAILED", what);
  return holds;
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring want;
  if (argc != 2 || !expected_text(argv[1], want)) {
    std::fprintf(stderr, "usage: win32_box_probe word|chinese|lines\n");
    return 2;
  }
  // The box, once it has kept its place for a second (the system lays a long text out slowly).
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  HWND box = nullptr;
  RECT frame{};
  Clock::time_point still_since = Clock::now();
  Clock::time_point first_seen = still_since;
  bool seen_outside = false;
  for (;;) {
    if (Clock::now() > deadline) {
      std::printf("no settled 公告 box within a minute\n");
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HWND now_box = find_notice_box();
    RECT now{};
    if (now_box == nullptr || !::GetWindowRect(now_box, &now)) {
      box = nullptr;
      continue;
    }
    // Every place the box is seen at, from the first look on, not only where it settles.
    RECT work_now{};
    if (main_work_area(work_now) && (now.left < work_now.left || now.top < work_now.top ||
                                     now.right > work_now.right || now.bottom > work_now.bottom)) {
      if (!seen_outside) {
        std::printf("seen outside the work area: %ldx%ld at %ld,%ld\n", now.right - now.left,
                    now.bottom - now.top, now.left, now.top);
      }
      seen_outside = true;
    }
    if (now_box != box || !::EqualRect(&now, &frame)) {
      if (now_box != box) first_seen = Clock::now();
      box = now_box;
      frame = now;
      still_since = Clock::now();
      continue;
    }
    if (Clock::now() - still_since >= std::chrono::seconds(3)) break;
  }
  std::printf(
      "the box moved last %lld ms after it showed\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(still_since - first_seen).count()));
  const BoxView view = find_box(::GetWindowThreadProcessId(box, nullptr));
  HWND main = ::FindWindowW(quillax::platform::kWin32WindowClass, nullptr);
  RECT owner{};
  ::GetWindowRect(main, &owner);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  std::printf("box %ldx%ld at %ld,%ld; window %ldx%ld at %ld,%ld; work area %ldx%ld at %ld,%ld\n",
              frame.right - frame.left, frame.bottom - frame.top, frame.left, frame.top,
              owner.right - owner.left, owner.bottom - owner.top, owner.left, owner.top,
              work.right - work.left, work.bottom - work.top, work.left, work.top);

  bool good = check(view.window == box, "the box is found by its thread");
  good &= check(::GetWindow(box, GW_OWNER) == main, "the box belongs to the main window");
  good &= check(!seen_outside, "the box never stood outside the work area, from its first look");
  good &= check(frame.left >= work.left && frame.top >= work.top && frame.right <= work.right &&
                    frame.bottom <= work.bottom,
                "the box is inside the work area");
  const auto centred = [](LONG low, LONG high, LONG around_low, LONG around_high, LONG work_low,
                          LONG work_high) {
    const LONG size = high - low;
    const LONG at = std::clamp((around_low + around_high - size) / 2, work_low, work_high - size);
    return std::abs(low - at) <= 2;
  };
  good &=
      check(centred(frame.left, frame.right, owner.left, owner.right, work.left, work.right) &&
                centred(frame.top, frame.bottom, owner.top, owner.bottom, work.top, work.bottom),
            "the box is centred on the window");
  good &= check(view.buttons == std::vector<int>{IDYES, IDNO}, "the buttons are 是 and 否");
  RECT client{};
  ::GetClientRect(box, &client);
  bool buttons_in_view = !view.buttons.empty();
  for (const int id : view.buttons) {
    RECT place{};
    ::GetWindowRect(::GetDlgItem(box, id), &place);
    ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&place), 2);
    buttons_in_view = buttons_in_view && place.left >= 0 && place.top >= 0 &&
                      place.right <= client.right && place.bottom <= client.bottom;
  }
  good &= check(buttons_in_view, "the buttons are inside the box");
  std::printf("the box shows %zu characters\n", view.text.size());
  good &= check(view.text == want, "the box shows the expected text");
  // The view scrolls when a page down moves it (asked of the view: its bar is the other
  // process's); it goes back to the top after.
  bool scrolls = false;
  for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::IsWindowVisible(child) && (::GetWindowLongPtrW(child, GWL_STYLE) & WS_VSCROLL)) {
      const LRESULT moved = ::SendMessageW(child, EM_SCROLL, SB_PAGEDOWN, 0);
      scrolls = scrolls || (HIWORD(moved) != 0 && LOWORD(moved) > 0);
      ::SendMessageW(child, EM_SCROLL, SB_PAGEUP, 0);
    }
  }
  good &= check(scrolls, "the text scrolls inside the box");
  std::fflush(stdout);
  return good ? 0 : 1;
}
