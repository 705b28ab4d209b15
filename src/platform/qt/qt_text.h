// The program's texts (the local code page) to and from Qt's strings.
#pragma once

#include <string_view>

#include <QString>

#include "text/text.h"

namespace quillax::platform {

QString to_qt(std::string_view text);
Text from_qt(const QString& text);

// A list cell's or a drop-down entry's text as shown: at most its first kMaxShownBytes
// (platform/window_shared/list_rows.h), with "…" where the rest was left off.
QString shown_text(std::string_view text);

}  // namespace quillax::platform
