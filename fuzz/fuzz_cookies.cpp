// Cookie texts: merge_cookie_text on any two texts, and the Set-Cookie pairs winhttp_fetch
// collects from any response header block and merges into the request cookies.
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <set>

#include "fuzz/fuzz_check.h"
#include "http/fetch.h"
#include "http/header_text.h"
#include "platform/diagnostics.h"

namespace {

using namespace quillax;

// A request object whose response carries the given header block.
class CannedResponse final : public platform::Request {
 public:
  // Every setup call succeeds and does nothing. Only the header block varies, with an empty body
  // and status 200, so winhttp_fetch's cookie handling sees the fuzzed headers.
  explicit CannedResponse(std::string headers) : headers_(std::move(headers)) {}
  bool set_timeouts(int, int, int, int) override { return true; }
  bool set_proxy(int, std::string_view) override { return true; }
  bool open(std::string_view, std::string_view, bool) override { return true; }
  bool set_option(int, std::int64_t) override { return true; }
  bool set_credentials(std::string_view, std::string_view, int) override { return true; }
  bool set_request_header(std::string_view, std::string_view) override { return true; }
  bool send_text(std::string_view) override { return true; }
  bool send_bytes(std::span<const unsigned char>) override { return true; }
  Bytes response_body() override { return {}; }
  Text all_response_headers() override { return headers_; }
  int status() override { return 200; }

 private:
  std::string headers_;
};

// Both variables are expected to be rewritten in place: old_cookies must end up equal to the
// returned merge, and new_cookies must end up trimmed, with a space added after a final ';'.
void check_merge(const std::string& old_text, const std::string& new_text) {
  Text old_cookies = old_text;
  Text new_cookies = new_text;
  const Text merged = merge_cookie_text(old_cookies, new_cookies);
  fuzz::check(merged == old_cookies, "merge_cookie_text: old variable is not the result");
  Text trimmed = text::trim(new_text);
  // For example " a=1; " trims to "a=1;" and is expected back as "a=1; ".
  if (trimmed.ends_with(';')) trimmed += ' ';
  fuzz::check(new_cookies == trimmed, "merge_cookie_text: new variable is not its trimmed form");

  std::set<Text> seen;
  bool distinct = true;
  // Every pair is inserted before distinct is combined, so the loop checks "=deleted" on all pairs
  // even after a repeat is found.
  for (const Text& pair : text::split(merged, "; ")) {
    fuzz::check(!pair.ends_with("=deleted"), "merge_cookie_text: kept a deleted cookie");
    distinct = seen.insert(pair).second && distinct;
  }
  fuzz::check(distinct, "merge_cookie_text: a pair repeats exactly");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each exchange's diagnostic line goes nowhere: standard error would slow every run.
  static const bool quiet = [] {
    platform::set_diagnostic_sink([](std::string_view) {});
    return true;
  }();
  static_cast<void>(quiet);
  // The order of consumption fixes how saved inputs are read: two strings of up to 256 bytes, a
  // bool, then the rest as the header block.
  FuzzedDataProvider input(data, size);
  const std::string old_text = input.ConsumeRandomLengthString(256);
  const std::string new_text = input.ConsumeRandomLengthString(256);
  const bool merge = input.ConsumeBool();
  const std::string response_headers = input.ConsumeRemainingBytesAsString();

  check_merge(old_text, new_text);

  Text request_cookies = old_text;
  Text response_cookies;
  const auto create = [&] { return std::make_unique<CannedResponse>(response_headers); };
  // The canned request performs no network work, so the address only has to be accepted; only the
  // cookie pointers and merge flag matter here.
  winhttp_fetch(create, "https://127.0.0.1/",
                {.request_cookies = &request_cookies,
                 .response_cookies = &response_cookies,
                 .merge_cookies = merge});
  // Only when merging must the response variable equal the merged request cookies; without merging
  // the two are not compared.
  if (merge) {
    fuzz::check(response_cookies == request_cookies,
                "winhttp_fetch: merged cookies differ between the two variables");
  }
  return 0;
}
