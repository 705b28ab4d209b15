// The Qt window's message boxes: a box for the program's text that stands centred on its owner
// and never exceeds the screen's work area, and the answer its closing button gives. Window's
// thread.
#pragma once

#include <QMessageBox>
#include <QWidget>

#include "platform/ui.h"
#include "text/text.h"

namespace quillax::platform {

// A box for `text` (shown as plain text) in `style`, centred on `owner` (null: on the screen);
// not yet shown, and the caller's to delete. Its closing does not end the application.
QMessageBox* make_box(const Text& text, const Text& caption, MessageStyle style, QWidget* owner);

// The button that closed a box; a box closed otherwise (Esc, the close box, the loop ending)
// reads as its "no" or, for a box with only OK, as OK, as the system box answers.
MessageButton button_of(int result, MessageStyle style);

}  // namespace quillax::platform
