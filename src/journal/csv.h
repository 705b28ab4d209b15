// CSV lines as RFC 4180 writes them, and the reader that takes them back.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillax::journal {

// One record: the fields joined by commas and ended by CR LF. A field holding a comma, a double
// quote, a CR or an LF (or starting or ending with a space) is quoted, its quotes doubled.
std::string csv_line(std::span<const std::string> fields);

// Every record of a CSV text, as csv_line writes them: quoted fields may hold commas, doubled
// quotes and line breaks; records end with CR LF or LF (the last one may lack it). A text that
// breaks the rules (a quote inside an unquoted field, an unclosed quote) is read as leniently as
// the common spreadsheets do and never fails.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

}  // namespace quillax::journal
