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

std::vector<std::string_view> convertible_pieces(std::string_view bytes, int code_page,
                                                 std::size_t piece) {
  std::vector<std::string_view> pieces;
  // Every character is at most four bytes long: a piece always takes one.
  piece = std::max<std::size_t>(piece, 4);
  while (!bytes.empty()) {
    std::size_t cut = bytes.size();
    if (code_page == kGbkCodePage) {
      cut = text::head(bytes, piece).size();
    } else if (code_page == kUtf8CodePage && bytes.size() > piece) {
      // A sequence, well-formed or not, ends before a byte that does not continue one.
      cut = piece;
      while (cut < bytes.size() && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) ++cut;
    }
    pieces.push_back(bytes.substr(0, cut));
    bytes.remove_prefix(cut);
  }
  return pieces;
}

std::vector<std::string_view> local_pieces(std::string_view local, std::size_t piece) {
  return convertible_pieces(local, local_code_page(), piece);
}

}  // namespace quillax::platform
