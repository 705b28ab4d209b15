// The internet seam over WinInet (to come): until then every open fails.
#include "platform/internet.h"

namespace quillax::platform {
namespace {

class NoInternet final : public Internet {
 public:
  InternetHandle open(std::string_view, int, std::string_view, std::string_view) override {
    return kNoHandle;
  }
  InternetHandle connect(InternetHandle, std::string_view, int, int) override { return kNoHandle; }
  InternetHandle open_request(InternetHandle, std::string_view, std::string_view, std::string_view,
                              std::uint32_t) override {
    return kNoHandle;
  }
  bool set_option(InternetHandle, int, std::uint32_t) override { return false; }
  bool send(InternetHandle, std::string_view, const Bytes*) override { return false; }
  std::size_t read(InternetHandle, std::span<unsigned char>) override { return 0; }
  bool query_raw_headers(InternetHandle, Text&) override { return false; }
  bool close(InternetHandle) override { return false; }
};

}  // namespace

Internet& system_internet() {
  static NoInternet internet;
  return internet;
}

}  // namespace quillax::platform
