// Announcement hosts that mean harm, with the in-memory window: nothing crashes, no link other
// than a web page ever opens, memory stays bounded and the announcement thread still ends
// promptly, so the program can end.
#include <chrono>
#include <string>
#include <sys/resource.h>

#include "market/market_fixture.h"
#include "market/marketplace.h"

namespace quillax::testing {
namespace {

using platform::MessageButton;

constexpr char kNoticePath[] = "/qlxnotice.txt";

std::string notice(std::string_view title, std::string_view url) {
  return R"({"code":200,"title":")" + std::string(title) + R"(","url":")" + std::string(url) +
         R"("})";
}

// An announcement of exactly `size` bytes, padded with a member the program does not read. Its
// link is no web page, so a shown one opens nothing.
std::string notice_of_size(std::size_t size) {
  const std::string head = R"({"code":200,"title":"t","url":"xterm","pad":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

// The peak resident size of this process so far, in MiB.
long peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

using HostileAnnouncementTest = MarketTest;

TEST_F(HostileAnnouncementTest, NothingButAWebPageOpensAndTheThreadEndsPromptly) {
  const std::string fifty_mib(std::size_t{50} << 20, 'A');
  struct Case {
    const char* name;
    std::string document;
    bool shown;  // every box is answered Yes
  };
  const Case cases[] = {
      {"a file: URL", notice("t", "file:///etc/passwd"), true},
      {"a javascript: URL", notice("t", "javascript:alert(1)"), true},
      {"a bare program name", notice("t", "xterm"), true},
      {"a program path", notice("t", "C:\\\\Windows\\\\System32\\\\calc.exe"), true},
      {"a 50 MiB announcement",
       R"({"code":200,"title":"t","url":"https://a.test/","pad":")" + fifty_mib + R"("})", false},
      {"a 50 MiB title", notice(fifty_mib, "https://a.test/"), false},
      {"4 MiB no code page can read", std::string(std::size_t{4} << 20, '\xFF'), false},
      {"exactly 64 KiB", notice_of_size(std::size_t{64} << 10), true},
      {"64 KiB and one byte", notice_of_size((std::size_t{64} << 10) + 1), false},
  };
  ui_.on_message([](const ShownMessage&) { return MessageButton::yes; });
  const long peak_before = peak_mib();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market_.reset();
    answer(kNoticePath, c.document);
    const std::size_t shown_before = ui_.messages().size();
    const auto start = std::chrono::steady_clock::now();
    ui_.start_thread([this] { show_announcement(window_); });
    ui_.join_threads();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(market_.requests_to(kNoticePath).size(), 1u);
    EXPECT_EQ(ui_.messages().size(), shown_before + (c.shown ? 1 : 0));
  }
  EXPECT_TRUE(ui_.opened_urls().empty());
  // A 50 MiB answer is held a few times at most on its way, server and client together (about
  // 150 MiB; reading it through as an announcement would take over 700).
  EXPECT_LT(peak_mib() - peak_before, 512) << "peak grew by " << peak_mib() - peak_before;
}

TEST_F(HostileAnnouncementTest, ALinkToAWebPageStillOpens) {
  answer(kNoticePath, notice("t", "HTTPS://a.test/notice"));
  ui_.answer_next(MessageButton::yes);
  show_announcement(window_);
  EXPECT_EQ(ui_.opened_urls(), std::vector<Text>{"HTTPS://a.test/notice"});
}

}  // namespace
}  // namespace quillax::testing
