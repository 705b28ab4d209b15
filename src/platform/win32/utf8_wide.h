// UTF-8 <-> UTF-16 for what crosses the Win32 backend as UTF-8 (paths, credential names,
// registry values): the program's GBK texts go through the code-page seam instead.
#pragma once

#include <string>
#include <string_view>

namespace quillax::platform {

// The UTF-16 form of `utf8`; empty for empty or invalid input. Any thread.
std::wstring utf8_to_wide(std::string_view utf8);

// The UTF-8 form of `text`; empty for empty or invalid input. Any thread.
std::string wide_to_utf8(std::wstring_view text);

}  // namespace quillax::platform
