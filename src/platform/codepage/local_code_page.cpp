// The local code page: one for the process, whichever backend converts.
#include <atomic>

#include "platform/codepage.h"

namespace quillax::platform {
namespace {

std::atomic<int> g_local_code_page{kGbkCodePage};

}  // namespace

int local_code_page() { return g_local_code_page.load(std::memory_order_relaxed); }

void set_local_code_page(int code_page) {
  g_local_code_page.store(code_page, std::memory_order_relaxed);
}

}  // namespace quillax::platform
