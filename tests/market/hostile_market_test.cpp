// The marketplace commands against marketplaces that misbehave on the network: every command
// fails as the rules say, nothing crashes or hangs, the cookie jar stays sound, nothing leaks
// to another host, memory stays bounded, and once the real marketplace is back every command
// works again. Time-outs are shortened so that silent and trickling servers fail in seconds.
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "market/market_fixture.h"
#include "market/marketplace.h"
#include "support/test_server.h"

namespace quillax::testing {
namespace {

using platform::MessageStyle;

// A value of /proc/self/status in KiB ("VmHWM": the peak resident size); 0 when unreadable.
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// The misbehaving marketplace of one row and, for the redirect rows, the host it sends to.
struct Hostile {
  std::unique_ptr<TestServer> market;
  std::unique_ptr<TestServer> other;
  bool other_over_plain_http = false;  // then nothing may reach it at all
};

CannedResponse raw(std::string text, After after = After::kKeepOpen) {
  return CannedResponse{.raw = std::move(text), .after = after};
}

Hostile serving(std::function<CannedResponse(const RecordedRequest&)> handler,
                Trust trust = Trust::kTrusted) {
  return {std::make_unique<TestServer>(std::move(handler), trust), nullptr};
}

// A marketplace whose every answer redirects to `other` (plain or https) at /elsewhere.
Hostile redirecting(int status, Trust other_trust) {
  Hostile hostile;
  hostile.other = std::make_unique<TestServer>(
      [](const RecordedRequest&) {
        return CannedResponse{200, {}, "{}"};
      },
      other_trust);
  const std::string location = std::string(other_trust == Trust::kPlainHttp ? "http" : "https") +
                               "://localhost:" + std::to_string(hostile.other->port()) +
                               "/elsewhere";
  hostile.other_over_plain_http = other_trust == Trust::kPlainHttp;
  hostile.market = std::make_unique<TestServer>([location, status](const RecordedRequest&) {
    return CannedResponse{status, {{"Location", location}}, "moved"};
  });
  return hostile;
}

std::string set_cookie_lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "Set-Cookie: c" + std::to_string(i) + "=v\r\n";
  return lines;
}

const std::string kFailure = R"({"msg":{"code":"1","info":"no"}})";

struct Row {
  const char* name;
  std::function<Hostile()> make;
};

const Row kRows[] = {
    {"a 100 MiB body",
     [] {
       return serving([](const RecordedRequest&) {
         return CannedResponse{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n",
                               .filler_bytes = std::size_t{100} << 20};
       });
     }},
    {"a 1 MiB Set-Cookie",
     [] {
       return serving([](const RecordedRequest&) {
         return CannedResponse{200, {{"Set-Cookie", "big=" + std::string(1 << 20, 'v')}}, kFailure};
       });
     }},
    {"5000 Set-Cookie lines",
     [] {
       return serving([](const RecordedRequest&) {
         return raw("HTTP/1.1 200 OK\r\n" + set_cookie_lines(5000) +
                    "Content-Length: " + std::to_string(kFailure.size()) + "\r\n\r\n" + kFailure);
       });
     }},
    {"a reset mid-body",
     [] {
       return serving([](const RecordedRequest&) {
         return raw("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"msg\":{\"code\":0,",
                    After::kReset);
       });
     }},
    {"a stall",
     [] {
       return serving([](const RecordedRequest&) {
         return raw("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"msg\":", After::kStall);
       });
     }},
    {"a trickle",
     [] {
       return serving([](const RecordedRequest&) {
         return CannedResponse{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n",
                               .filler_bytes = 100000,
                               .piece_bytes = 2,
                               .pause_ms = 100};
       });
     }},
    {"a redirect loop",
     [] {
       return serving([](const RecordedRequest& request) {
         return CannedResponse{302, {{"Location", request.target()}}, "again"};
       });
     }},
    {"a redirect to another host", [] { return redirecting(302, Trust::kTrusted); }},
    {"a 307 to plain HTTP on another host", [] { return redirecting(307, Trust::kPlainHttp); }},
    {"an untrusted certificate", [] { return serving({}, Trust::kUntrusted); }},
    {"a certificate for another name", [] { return serving({}, Trust::kWrongName); }},
    {"HTTP/1.0 without Content-Length",
     [] {
       return serving([](const RecordedRequest&) {
         return raw("HTTP/1.0 200 OK\r\nSet-Cookie: ten=1\r\n\r\n" + kFailure, After::kClose);
       });
     }},
    {"chunk extensions and a Set-Cookie in the trailer",
     [] {
       return serving([](const RecordedRequest&) {
         return raw(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
             "5;name=value\r\n{\"msg\r\n1B;x\r\n\":{\"code\":\"1\",\"info\":\"no\"}}\r\n"
             "0;last\r\nSet-Cookie: trailer=1\r\n\r\n");
       });
     }},
    {"gzip the client never asked for",
     [] {
       return serving([](const RecordedRequest&) {
         return raw(
             "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n"
             "\x1F\x8B\x08\x08junk!!");
       });
     }},
};

class HostileMarketTest : public MarketTest {
 protected:
  // One product row waiting to be released.
  void one_row_to_release() {
    window_.list_clear();
    window_.list_add_row();
    window_.list_set_cell(0, 1, "x");
    window_.list_set_cell(0, 2, "null");
    window_.list_set_value(0, 42);
  }

  // The caption (or, with `by_text`, the text) and style of the message box shown last, after
  // `shown` boxes before it.
  void expect_message(std::size_t shown, const Text& caption, MessageStyle style,
                      bool by_text = false) {
    const auto messages = ui_.messages();
    ASSERT_EQ(messages.size(), shown + 1);
    EXPECT_EQ(by_text ? messages.back().text : messages.back().caption, caption);
    EXPECT_EQ(messages.back().style, style);
  }
};

TEST_F(HostileMarketTest, EveryCommandFailsCleanlyAndWorksAgainAfterwards) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    {
      const TimeOutCeiling ceiling(400);
      // The servers' certificate authorities are trusted only while they run.
      ScopedEnv ca("QUILLAX_CA_FILE", std::getenv("QUILLAX_CA_FILE"));
      const Hostile hostile = row.make();
      ScopedEnv host("QUILLAX_MARKET_HOST", "127.0.0.1:" + std::to_string(hostile.market->port()));
      state_.market.cookie_jar = "qlx_session=kept";
      one_row_to_release();

      std::size_t shown = ui_.messages().size();
      const std::size_t opened = ui_.opened_urls().size();
      window_.set_text(Control::Edit1, "demo");
      window_.set_text(Control::Edit2, "secret-password");
      login_command(window_, state_.market);
      expect_message(shown++, gbk("登录失败"), MessageStyle::stop);
      EXPECT_EQ(state_.market.cookie_jar, "qlx_session=kept");  // a failed login changes nothing

      release_command(window_, state_.market);
      expect_message(shown++, gbk("已全部上架"), MessageStyle::plain, true);
      EXPECT_EQ(window_.list_cell(0, 2), "");  // not released

      shop_command(window_, state_.market);
      expect_message(shown++, gbk("获取店铺信息失败"), MessageStyle::stop);
      EXPECT_EQ(ui_.opened_urls().size(), opened);

      products_command(window_, state_.market);
      EXPECT_EQ(window_.list_row_count(), 0);

      // The jar holds whatever complete answers set, and never a line break or a trailer.
      EXPECT_EQ(state_.market.cookie_jar.find_first_of("\r\n"), Text::npos);
      EXPECT_EQ(state_.market.cookie_jar.find("trailer"), Text::npos);
      EXPECT_NE(state_.market.cookie_jar.find("qlx_session=kept"), Text::npos);
      if (hostile.other_over_plain_http) {
        EXPECT_EQ(hostile.other->requests().size(), 0u);
      }
      if (hostile.other) {
        for (const RecordedRequest& request : hostile.other->requests()) {
          EXPECT_EQ(request.header("Cookie"), "");
          EXPECT_EQ(request.body.find("secret-password"), std::string::npos);
          EXPECT_EQ(request.method(), "GET");
        }
      }
    }
    // The real marketplace again: every command works.
    const std::size_t shown = ui_.messages().size();
    log_in();
    expect_message(shown, gbk("登录成功"), MessageStyle::plain);
    products_command(window_, state_.market);
    EXPECT_GT(window_.list_row_count(), 0);
    shop_command(window_, state_.market);
    EXPECT_EQ(ui_.messages().back().caption, gbk("获取店铺信息成功"));
  }
  // Nothing of the huge answers is held more than once or kept: the peak stays far below what
  // their sum would take (dev build about 80 MiB, sanitizer build about 550 MiB).
  EXPECT_LT(status_kib("VmHWM"), 1024 * 1024);
}

}  // namespace
}  // namespace quillax::testing
