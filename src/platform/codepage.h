// Conversion between multibyte code pages and UTF-16, the seam that stands in for
// MultiByteToWideChar / WideCharToMultiByte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillax::platform {

inline constexpr int kGbkCodePage = 936;
inline constexpr int kUtf8CodePage = 65001;

// The local code page: 936 unless start-up sets it otherwise. Set once, before any other
// thread starts; read by every conversion between local text and UTF-16 or UTF-8.
int local_code_page();
void set_local_code_page(int code_page);

// Decodes `bytes` in `code_page` (936 or 65001) into UTF-16 code units. A malformed or
// incomplete sequence becomes U+FFFD. In 936 a lead byte followed by a trail byte is always
// one character, never an ASCII one: the user-defined and unassigned codes become the
// private-use characters Windows' code page 936 gives them (U+E000-U+E864), and
// wide_to_multibyte takes those back to their codes. A four-byte form (text/text.h) of a
// character GBK lacks, as wide_to_multibyte_keeping writes it, is read as that character; any
// other lead byte before a digit stays a malformed sequence. Zero bytes are converted like any
// other.
// Never fails; an unknown code page gives U+FFFD for every byte above 0x7F. Time is linear in
// the input.
std::u16string multibyte_to_wide(std::string_view bytes, int code_page);

// Encodes UTF-16 code units in `code_page`. A character the code page cannot hold, a lone
// surrogate included, becomes "?". Never fails; time is linear in the input.
std::string wide_to_multibyte(std::u16string_view wide, int code_page);

// As wide_to_multibyte, except that in 936 a character GBK lacks is written as its four-byte
// form, which multibyte_to_wide reads back: nothing is lost. A lone surrogate, and U+FFFD (it
// stands for a character already lost), still become "?".
std::string wide_to_multibyte_keeping(std::u16string_view wide, int code_page);

// `bytes` in `code_page` (936 or 65001) in stretches of about `piece` bytes, cut only where
// decoding stops and starts again, so that each converts as it would inside the whole: a long
// text converts a stretch at a time, never held whole as UTF-16. One stretch in another code
// page.
std::vector<std::string_view> convertible_pieces(std::string_view bytes, int code_page,
                                                 std::size_t piece);

// The first of those stretches. In GBK, and in UTF-8 that is well-formed, it looks no further
// than four bytes past `piece` (itself at least four): a longer text may be cut knowing only
// that much of it.
std::string_view convertible_head(std::string_view bytes, int code_page, std::size_t piece);

// Local text so cut.
std::vector<std::string_view> local_pieces(std::string_view local, std::size_t piece);

}  // namespace quillax::platform
