// Header texts: normalize_header_block keeps only lines with a colon and is stable when run
// twice; header_name_of / header_value_of give trimmed parts; text_before and text_between
// give parts of the text.
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_check.h"
#include "http/header_text.h"

namespace {

using namespace quillax;

// Besides the ASCII space, the two-byte sequence 0xA1 0xA1 counts as a space at the start.
bool starts_with_space(std::string_view text) {
  return text.starts_with(' ') || text.starts_with("\xA1\xA1");
}

// Walks whole GBK characters to find where the last one starts, so 0xA1 0xA1 counts only as one
// character. "\xB0\xA1\xA1" has characters at 0 and 2, and the lone "\xA1" at 2 is not a space.
bool ends_with_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t last = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += fuzz::gbk_char_length(text, pos)) last = pos;
  return text.substr(last) == " " || text.substr(last) == "\xA1\xA1";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string start_marker = input.ConsumeRandomLengthString(8);
  const std::string end_marker = input.ConsumeRandomLengthString(8);
  const std::string block = input.ConsumeRemainingBytesAsString();

  const Text normalized = normalize_header_block(block);
  // The block must not change on a second pass and must not grow.
  fuzz::check(normalize_header_block(normalized) == normalized,
              "normalize_header_block: a second pass changes the text");
  fuzz::check(normalized.size() <= block.size(), "normalize_header_block: result grew");
  for (const Text& line : text::split(normalized, "\r\n")) {
    fuzz::check(text::find(line, ":") != text::npos,
                "normalize_header_block: kept a line without a colon");
  }

  // The raw block is split here, not the normalized one, so name and value extraction also meets
  // lines without a colon.
  for (const Text& line : text::split(block, "\r\n")) {
    const Text name = header_name_of(line);
    const Text value = header_value_of(line);
    fuzz::check(!starts_with_space(name) && !starts_with_space(value),
                "header_name_of/header_value_of: leading space kept");
    fuzz::check(!ends_with_space(name) && !ends_with_space(value),
                "header_name_of/header_value_of: trailing space kept");
    // Name and value together must be shorter than the line unless both are empty; for "a:b", 1 +
    // 1 = 2 < 3.
    fuzz::check(name.size() + value.size() < line.size() || (name.empty() && value.empty()),
                "header_name_of/header_value_of: parts longer than the line");
    // min(1, size) lets an empty line compare from 0; every byte after the first must be unchanged
    // and the length kept.
    const Text capitalized = capitalize_first(line);
    fuzz::check(capitalized.size() == line.size() &&
                    capitalized.compare(std::min<std::size_t>(1, line.size()), Text::npos,
                                        line.substr(std::min<std::size_t>(1, line.size()))) == 0,
                "capitalize_first: changed more than the first byte");
  }

  const Text before = text_before(block, ": ");
  fuzz::check(block.starts_with(before), "text_before: not a prefix of the text");
  // An empty result is allowed; anything else must occur somewhere in the block.
  const Text between = text_between(block, start_marker, end_marker);
  fuzz::check(between.empty() || block.find(between) != std::string::npos,
              "text_between: not a part of the text");
  return 0;
}
