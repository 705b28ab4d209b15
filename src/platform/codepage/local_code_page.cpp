// The local code page: one for the process, whichever backend converts.
#include <algorithm>
#include <atomic>

#include "platform/codepage.h"
#include "text/text.h"

namespace quillax::platform {
namespace {

std::atomic<int> g_local_code_page{kGbkCodePage};

}  // namespace

int local_code_page() { return g_local_code_page.load(std::memory_order_relaxed); }

void set_local_code_page(int code_page) {
  g_local_code_page.store(code_page, std::memory_order_relaxed);
}

std::string_view convertible_head(std::string_view bytes, int code_page, std::size_t piece) {
  // Every character is at most four bytes long: a stretch always takes one.
  piece = std::max<std::size_t>(piece, 4);
  if (bytes.size() <= piece) return bytes;
  if (code_page == kGbkCodePage) return text::head(bytes, piece);
  if (code_page != kUtf8CodePage) return bytes;
  // A sequence, well-formed or not, ends before a byte that does not continue one.
  std::size_t cut = piece;
  while (cut < bytes.size() && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) ++cut;
  return bytes.substr(0, cut);
}

std::vector<std::string_view> convertible_pieces(std::string_view bytes, int code_page,
                                                 std::size_t piece) {
  std::vector<std::string_view> pieces;
  while (!bytes.empty()) {
    pieces.push_back(convertible_head(bytes, code_page, piece));
    bytes.remove_prefix(pieces.back().size());
  }
  return pieces;
}

std::vector<std::string_view> local_pieces(std::string_view local, std::size_t piece) {
  return convertible_pieces(local, local_code_page(), piece);
}

}  // namespace quillax::platform
