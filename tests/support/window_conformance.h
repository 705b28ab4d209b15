// Checks that a Ui backend behind a created MainWindow behaves as the commands expect of the
// combo box, the list view, texts and enabled flags. Run against the in-memory form and the Qt
// backend alike, so the two cannot drift apart. Returns one line per failed check.
#pragma once

#include <string>
#include <vector>

#include "form/main_window.h"

namespace quillax::testing {

// Leaves 组合框1 and 超级列表框1 filled; expects both empty on entry.
std::vector<std::string> check_control_operations(MainWindow& window);

// Tooltips: 按钮4's reads back as set, several lines and Chinese included, also after the button
// is disabled (when it must still show); the empty text removes it. Setting and replacing the
// list's context menu leaves the controls as they were. Leaves 按钮4 enabled, without a tooltip,
// and the list without a menu.
std::vector<std::string> check_tooltip_and_menu(MainWindow& window);

// 时钟1's handler is never entered again while it runs: a tick that falls due during its own
// pause is dropped. Leaves the timer idle and unbound.
std::vector<std::string> check_timer_never_nested(MainWindow& window);

// What a close in the middle of a command does: 时钟1's tick closes the window during a long
// pause, which then ends at once and stops the timer; afterwards no handler runs, pauses return
// at once and message boxes answer cancel. Closes the window for good: give it a window of its own,
// created and shown. Run it the way the program runs a command (inside the backend's loop) where
// the backend needs that.
std::vector<std::string> check_close_during_a_command(MainWindow& window);

}  // namespace quillax::testing
