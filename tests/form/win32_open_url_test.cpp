// The Win32 backend's open_url under Wine: the shell's "open" reaches the prefix's browser, a
// stand-in that notes every argument it gets (cmake/record-url), so a link of a server's making
// shows whether it arrived as one argument.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/win32/win32_ui.h"

namespace quillax {
namespace {

std::string read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(Win32OpenUrl, TheBrowserGetsTheLinkAsOneEncodedArgument) {
  const char* opened = std::getenv("QUILLAX_OPENED_URLS");
  ASSERT_NE(opened, nullptr);
  std::filesystem::remove(opened);
  platform::set_local_code_page(platform::kGbkCodePage);
  const auto ui = platform::make_win32_ui();
  // An announcement's link that passes the http(s) check, as anyone on the network path could
  // write it: a quote would end the `"%1"` argument of the registered handler.
  // 店 is B5 EA in GBK and E5 BA 97 in UTF-8.
  ui->open_url("https://n.example/\xB5\xEA a\"b c;$(touch x)&y=<|>^%zz");

  std::string noted;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (noted.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    ui->pause_with_events(50);
    noted = read_file(opened);
  }
  EXPECT_EQ(noted, "https://n.example/%E5%BA%97%20a%22b%20c;$(touch%20x)&y=%3C%7C%3E%5E%25zz\n");
}

}  // namespace
}  // namespace quillax
