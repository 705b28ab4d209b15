// The XDG autostart entry of the autostart seam's Linux backend, for its test.
#pragma once

#include <string>
#include <string_view>

namespace quillax::platform {

// The desktop entry that starts the program at `program` (an absolute path, UTF-8) with
// "--resume" when the user's session starts: the path quoted and escaped as the desktop entry
// format asks, whatever it holds.
std::string autostart_entry_text(std::string_view program);

// $XDG_CONFIG_HOME/autostart/quillax.desktop (~/.config without it); empty without either.
std::string autostart_entry_path();

}  // namespace quillax::platform
