// The GBK text primitives: every position and piece they give starts and ends on a character,
// find agrees with a scan over the characters, and trim leaves no space at either end.
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_check.h"
#include "text/text.h"

namespace {

using namespace quillax;
using quillax::fuzz::check;

// The first occurrence of `what` starting on a character at or after `from`.
std::size_t reference_find(std::string_view text, std::string_view what, std::size_t from) {
  if (what.empty()) return text::npos;
  for (std::size_t pos = from; pos < text.size(); pos += fuzz::gbk_char_length(text, pos)) {
    if (text.substr(pos, what.size()) == what) return pos;
  }
  return text::npos;
}

bool is_space_at(std::string_view text, std::size_t pos) {
  const std::size_t len = fuzz::gbk_char_length(text, pos);
  return (len == 1 && text[pos] == ' ') ||
         (len == 2 && text[pos] == '\xA1' && text[pos + 1] == '\xA1');
}

void check_find(std::string_view text, std::string_view what, std::size_t from,
                const std::vector<bool>& at) {
  const std::size_t found = text::find(text, what, from);
  if (found != text::npos) {
    check(found >= from && found < text.size(), "find: position out of range");
    check(text.substr(found, what.size()) == what, "find: no match at the position");
    check(at[found], "find: match starts inside a character");
    check(at[found + what.size()], "find: match ends inside a character");
  }
  fuzz::check(found == reference_find(text, what, from),
              "find: not the first match on a character");
}

void check_split(std::string_view text, std::string_view separator, const std::vector<bool>& at) {
  const std::vector<Text> pieces = text::split(text, separator);
  // The pieces and the separators between them rebuild the text; only a separator at the very
  // end leaves no piece behind it.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) {
      check(text.substr(pos, separator.size()) == separator, "split: pieces not separated");
      pos += separator.size();
    }
    check(at[pos], "split: piece starts inside a character");
    check(text.substr(pos, pieces[i].size()) == pieces[i], "split: piece not in the text");
    pos += pieces[i].size();
    check(at[pos], "split: piece ends inside a character");
  }
  const std::string_view rest = text.substr(pos);
  check(rest.empty() || rest == separator, "split: pieces do not rebuild the text");
  check(text::join(pieces, separator).size() <= text.size(), "join: longer than the text");
}

void check_trim(std::string_view text) {
  const Text trimmed = text::trim(text);
  check(text.find(trimmed) != std::string_view::npos, "trim: result not part of the text");
  check(!trimmed.starts_with(' ') && !trimmed.starts_with("\xA1\xA1"),
        "trim: result starts with a space");
  // The result is the text between the first and the last character that is not a space.
  std::size_t first = text::npos;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += fuzz::gbk_char_length(text, pos)) {
    if (is_space_at(text, pos)) continue;
    if (first == text::npos) first = pos;
    end = pos + fuzz::gbk_char_length(text, pos);
  }
  fuzz::check(first == text::npos ? trimmed.empty() : trimmed == text.substr(first, end - first),
              "trim: not the text between the outer non-space characters");
}

void check_replace(std::string_view text, std::string_view search, std::string_view replacement,
                   int start, bool case_sensitive) {
  const Text replaced =
      text::replace_texts(text, {{search, replacement}}, std::nullopt, start, case_sensitive);
  // Bytes before the character holding `start` are never touched; from that character on, a
  // case-sensitive replacement is replace_all.
  const std::size_t first = start <= 0 ? 0 : static_cast<std::size_t>(start) - 1;
  if (first >= text.size()) {
    check(replaced == text, "replace_texts: start beyond the end changed the text");
    return;
  }
  std::size_t from = 0;
  while (from < first) from += text::char_length(text, from);
  check(replaced.compare(0, from, text.substr(0, from)) == 0,
        "replace_texts: changed the text before the start");
  if (case_sensitive && !search.empty()) {
    check(replaced == Text(text.substr(0, from)) +
                          text::replace_all(text.substr(from), search, replacement),
          "replace_texts: differs from replace_all after the start");
  }
  const Text none = text::replace_texts(text, {{search, replacement}}, 0, start, case_sensitive);
  check(none == text, "replace_texts: a count of 0 changed the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string what_bytes = input.ConsumeRandomLengthString(16);
  const std::string replacement = input.ConsumeRandomLengthString(8);
  const int start = input.ConsumeIntegralInRange<int>(-1, 64);
  const bool case_sensitive = input.ConsumeBool();
  const std::string text = input.ConsumeRemainingBytesAsString();

  // A needle ending with a lone lead byte could match the first half of a character.
  const std::string_view what = fuzz::without_dangling_lead(what_bytes);
  const std::vector<bool> at = fuzz::gbk_boundaries(text);

  for (std::size_t pos = 0; pos < text.size(); pos += fuzz::gbk_char_length(text, pos)) {
    fuzz::check(text::char_length(text, pos) == fuzz::gbk_char_length(text, pos),
                "char_length: pairs a lead byte with a byte that is no trail byte");
  }
  std::size_t from = 0;
  for (int steps = start; steps > 0 && from < text.size(); --steps) {
    from += fuzz::gbk_char_length(text, from);
  }
  check_find(text, what, from, at);
  check(text::find_ignore_case(text, what, from) <= text::find(text, what, from),
        "find_ignore_case: later than the case-sensitive match");
  check_split(text, what, at);
  check_trim(text);
  check_replace(text, what, replacement, start, case_sensitive);
  return 0;
}
