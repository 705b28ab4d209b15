/*
 * Converts between the program's local-code-page text and QString through UTF-16: to_qt decodes
 * with multibyte_to_wide and from_qt encodes with wide_to_multibyte, both using local_code_page().
 */
#include "platform/qt/qt_text.h"

#include <string>

#include "platform/codepage.h"
#include "platform/window_shared/list_rows.h"

namespace quillax::platform {

QString to_qt(std::string_view text) {
  const std::u16string wide = multibyte_to_wide(text, local_code_page());
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

Text from_qt(const QString& text) {
  return wide_to_multibyte(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                               static_cast<std::size_t>(text.size())),
                           local_code_page());
}

QString shown_text(std::string_view text) {
  bool cut = false;
  QString shown = to_qt(shown_part(text, &cut));
  // shown_part sets cut only when it left a tail off; only then is the ellipsis added.
  if (cut) shown += QChar(0x2026);
  return shown;
}

}  // namespace quillax::platform
