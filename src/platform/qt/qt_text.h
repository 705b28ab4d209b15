// The program's texts (the local code page) to and from Qt's strings.
#pragma once

#include <string_view>

#include <QString>

#include "text/text.h"

namespace quillax::platform {

QString to_qt(std::string_view text);
Text from_qt(const QString& text);

}  // namespace quillax::platform
