// The request object and the internet handles over a scripted transport: what each call turns
// into for the exchange, and what the response getters hand back. Both network backends run
// this same code over their own transports.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/handle_internet.h"
#include "platform/net/request_object.h"
#include "support/text_stretches.h"

namespace quillax::platform {
namespace {

// Records every exchange and answers with `answer`.
struct Script {
  // Every exchange the transport was handed, in order; an empty vector shows that a call reached
  // no exchange at all.
  std::vector<Exchange> asked;
  // The one answer given to every exchange; left as constructed, the tests below expect sends to
  // fail.
  Outcome answer;

  // The lambda holds `this`, so the Script must outlive any object made over this transport, and
  // changing `answer` between sends changes only the replies that follow.
  Transport transport() {
    return [this](const Exchange& exchange) {
      asked.push_back(exchange);
      return answer;
    };
  }
};

// A successful 200 whose header block keeps its status line and closing blank line; the getters
// are expected to hand back only the two header lines.
Outcome answered(const std::string& body) {
  Outcome outcome;
  outcome.ok = true;
  outcome.status = 200;
  outcome.header_block = "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\n\r\n";
  outcome.body = Bytes(body.begin(), body.end());
  return outcome;
}

TEST(RequestObject, TimeOutsAndProxyApplyToTheNextRequestOnly) {
  Script script;
  script.answer = answered("x");
  auto request = make_request(script.transport());
  // Going by the checks below, the total is 9000 = max(1000, 2000) + 3000 + 4000, the same rule
  // the cases of the no-limit test follow.
  ASSERT_TRUE(request->set_timeouts(1000, 2000, 3000, 4000));
  ASSERT_TRUE(request->set_proxy(kProxySettingProxy, "127.0.0.1:3128"));
  ASSERT_TRUE(request->open("POST", "https://shop.test/api", false));
  ASSERT_TRUE(request->send_bytes({}));
  ASSERT_TRUE(request->open("GET", "https://shop.test/next", false));
  ASSERT_TRUE(request->send_bytes({}));

  ASSERT_EQ(script.asked.size(), 2u);
  const Exchange& first = script.asked[0];
  EXPECT_EQ(first.resolve_ms, 1000);
  EXPECT_EQ(first.connect_ms, 2000);
  EXPECT_EQ(first.send_ms, 3000);
  EXPECT_EQ(first.receive_ms, 4000);
  EXPECT_EQ(first.total_ms, 9000);
  EXPECT_EQ(first.proxy, "127.0.0.1:3128");
  ASSERT_TRUE(first.body.has_value());  // POST keeps its zero length
  EXPECT_EQ(first.body.size(), 0u);

  // Nothing of the first request carries over: the object's own defaults come back.
  const Exchange& second = script.asked[1];
  EXPECT_EQ(second.connect_ms, 60000);
  EXPECT_EQ(second.total_ms, 120000);
  EXPECT_EQ(second.proxy, "");
  EXPECT_FALSE(second.body.has_value());
}

TEST(RequestObject, ATextSourceGoesOutInPartsAsTheSameUtf8AsTheWholeText) {
  // GBK, a four-byte form (U+20000) and an empty stretch on the way.
  const auto stretches = std::make_shared<testing::TextStretches>(
      std::vector<std::string>{"{\"t\":\"\xD6\xD0", "", "\x95\x32\x82\x36", "x\"}"});
  Script script;
  script.answer = answered("x");
  auto request = make_request(script.transport());
  ASSERT_TRUE(request->open("POST", "https://shop.test/api", false));
  // The first body is the whole text converted at once and held as bytes; the second comes from
  // the shared source and must match it byte for byte and in size.
  ASSERT_TRUE(request->send_text(stretches->whole()));
  ASSERT_TRUE(request->open("POST", "https://shop.test/api", false));
  ASSERT_TRUE(request->send_text_source(stretches));

  ASSERT_EQ(script.asked.size(), 2u);
  const Body& held = script.asked[0].body;
  const Body& made = script.asked[1].body;
  ASSERT_NE(held.bytes(), nullptr);
  EXPECT_EQ(*held.bytes(), text_to_bytes("{\"t\":\"\xE4\xB8\xAD\xF0\xA0\x80\x80x\"}"));
  EXPECT_EQ(made.bytes(), nullptr);  // made as it goes out, never held
  EXPECT_EQ(made.size(), held.size());
  // Read again from its start, as a redirected hop reads it, in parts of any size.
  for (const std::size_t part : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    // A fresh Reader starts at the body's beginning, so the same Body is read once for each part
    // size.
    Body::Reader reader(made);
    Bytes sent;
    std::vector<unsigned char> buffer(part);
    // The loop ends when read returns 0, the end of the body.
    while (const std::size_t n = reader.read(buffer.data(), buffer.size()))
      sent.insert(sent.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(sent, *held.bytes()) << "parts of " << part;
  }
}

TEST(RequestObject, RefusedCallsChangeNothing) {
  Script script;
  auto request = make_request(script.transport());
  EXPECT_FALSE(request->set_request_header("A", "1"));  // before open
  EXPECT_FALSE(request->send_bytes({}));
  // A negative limit is refused.
  EXPECT_FALSE(request->set_timeouts(-1, 0, 0, 0));
  // An empty text, a scheme, a header line smuggled in after CRLF, user info and a space are all
  // refused.
  for (const char* proxy : {"", "http://h:1", "h:1\r\nX: y", "user@h:1", "h 1"}) {
    EXPECT_FALSE(request->set_proxy(kProxySettingProxy, proxy)) << proxy;
  }
  EXPECT_FALSE(request->set_proxy(1, "h:1"));
  // The open calls refused here: one with its last argument true, a non-http(s) scheme, a method
  // holding a space, and an empty method.
  EXPECT_FALSE(request->open("GET", "https://shop.test/", true));
  EXPECT_FALSE(request->open("GET", "ftp://shop.test/", false));
  EXPECT_FALSE(request->open("GET X", "https://shop.test/", false));
  EXPECT_FALSE(request->open("", "https://shop.test/", false));
  EXPECT_TRUE(script.asked.empty());

  ASSERT_TRUE(request->open("GET", "https://shop.test/", false));
  EXPECT_FALSE(request->set_request_header("A\r\nB", "1"));
  EXPECT_FALSE(request->set_request_header("A", "1\nB: 2"));
  EXPECT_FALSE(request->set_request_header("A:B", "1"));
  // An option one past kOptionEnableRedirects is refused, and the exchange below still follows
  // redirects.
  EXPECT_FALSE(request->set_option(kOptionEnableRedirects + 1, 0));
  EXPECT_FALSE(request->set_credentials("u", "p", 7));
  // The open succeeded, so this is the first and only exchange; it fails only because the default
  // answer does.
  ASSERT_FALSE(request->send_bytes({}));  // the script answers with a failure
  ASSERT_EQ(script.asked.size(), 1u);
  // None of the refused headers or credentials reached the exchange.
  EXPECT_TRUE(script.asked[0].headers.empty());
  EXPECT_TRUE(script.asked[0].follow_redirects);
  EXPECT_FALSE(script.asked[0].server_credentials.has_value());
}

// One rule for a proxy text in both objects: what one refuses, the other refuses too; user
// info in particular never becomes credentials for the proxy.
TEST(ProxyText, TheRequestObjectAndTheInternetHandleKeepOneRule) {
  // Each text is tried on both objects, and the two verdicts must agree with `accepted`.
  const struct {
    std::string_view proxy;
    bool accepted;
  } cases[] = {
      {"127.0.0.1:3128", true},
      {"proxy.example-1_a.test:8080", true},
      {"http=h:1", true},
      {"SOCKS=h:65535", true},
      {"[::1]:3128", true},
      {"[fe80::a:1]:1", true},
      {"user:pw@host:3128", false},
      {"user@host:3128", false},
      {"h 1:80", false},
      {"h\\x:80", false},
      {"h:80/", false},
      {"http://h:80", false},
      {"socks=h:1", false},
      {"h:80\r\nX: y", false},
      {std::string_view("h\0:80", 5), false},
      {"h:0", false},
      {"h:65536", false},
      {"h", false},
      {"h:", false},
      {":80", false},
      {"[::1]", false},
      {"[h]:1", false},
      {"", false},
  };
  Script script;
  auto request = make_request(script.transport());
  auto internet = make_internet(script.transport());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.proxy));
    EXPECT_EQ(request->set_proxy(kProxySettingProxy, c.proxy), c.accepted);
    // The internet object signals a refused proxy text by returning kNoHandle instead of a
    // session.
    EXPECT_EQ(internet->open("a", kOpenTypeProxy, c.proxy, "") != kNoHandle, c.accepted);
  }
}

// Going by the cases, the total is the larger of resolve and connect plus send and receive:
// 0,5,6,7 gives 5+6+7 = 18 and 9,5,6,7 gives 9+6+7 = 22. A zero connect, send or receive limit
// makes the total 0, while a zero resolve does not.
TEST(RequestObject, ATimeOutOfNoLimitLeavesTheWholeExchangeUnlimited) {
  struct Case {
    std::array<int, 4> limits;  // resolve, connect, send, receive
    long total_ms;
  };
  for (const Case& c : {Case{{0, 5, 6, 7}, 18}, Case{{9, 5, 6, 7}, 22}, Case{{9, 0, 6, 7}, 0},
                        Case{{0, 5, 0, 7}, 0}, Case{{0, 5, 6, 0}, 0}}) {
    Script script;
    auto request = make_request(script.transport());
    ASSERT_TRUE(request->set_timeouts(c.limits[0], c.limits[1], c.limits[2], c.limits[3]));
    ASSERT_TRUE(request->open("GET", "http://shop.test/", false));
    // Its result is ignored: only the exchange it recorded is checked, and the default answer
    // fails anyway.
    request->send_bytes({});
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].total_ms, c.total_ms) << c.limits[0] << ' ' << c.limits[1];
  }
}

TEST(RequestObject, HeadersAndTheResponse) {
  Script script;
  script.answer = answered("body");
  auto request = make_request(script.transport());
  ASSERT_TRUE(request->open("GET", "https://shop.test/", false));
  ASSERT_TRUE(request->set_request_header("Accept", "a"));
  ASSERT_TRUE(request->set_request_header("X-One", "1"));
  ASSERT_TRUE(request->set_request_header("accept", "b"));  // replaced in place
  ASSERT_TRUE(request->set_request_header("x-one", ""));    // removed
  // This header does not join the ordinary headers; it goes out in the exchange's own
  // proxy_authorization field.
  ASSERT_TRUE(request->set_request_header("Proxy-Authorization", "Basic eA=="));
  ASSERT_TRUE(request->send_bytes({}));

  const Exchange& sent = script.asked.at(0);
  ASSERT_EQ(sent.headers.size(), 1u);
  EXPECT_EQ(sent.headers[0].first, "Accept");
  EXPECT_EQ(sent.headers[0].second, "b");
  EXPECT_EQ(sent.proxy_authorization, "Basic eA==");
  EXPECT_EQ(request->status(), 200);
  // The status line and the final blank line of the header block are dropped.
  EXPECT_EQ(request->all_response_headers(), "A: 1\r\nB: 2\r\n");
  EXPECT_EQ(request->response_body(), Bytes({'b', 'o', 'd', 'y'}));
  // Taken, the body leaves the request: a large one is never held twice.
  EXPECT_EQ(request->take_response_body(), Bytes({'b', 'o', 'd', 'y'}));
  EXPECT_TRUE(request->response_body().empty());

  // A broken exchange delivers nothing, not even what arrived of it.
  script.answer.ok = false;
  script.answer.partial = true;
  ASSERT_TRUE(request->open("GET", "https://shop.test/", false));
  EXPECT_FALSE(request->send_bytes({}));
  EXPECT_EQ(request->status(), 0);
  EXPECT_EQ(request->all_response_headers(), "");
  EXPECT_TRUE(request->response_body().empty());
}

TEST(HandleInternet, HandlesBecomeOneExchangeAndTheBodyIsReadOnce) {
  Script script;
  script.answer = answered("0123456789");
  auto internet = make_internet(script.transport());
  // Only the user agent's text before the line break is kept, and a SOCKS proxy text is accepted.
  const InternetHandle session = internet->open("Agent\r\nX: y", kOpenTypeProxy, "SOCKS=h:1", "");
  // A bare IPv6 host ends up bracketed in the URL; kFlagSecure turns it into https and
  // kFlagNoAutoRedirect turns redirect-following off.
  const InternetHandle connection = internet->connect(session, "::1", 8443, kServiceHttp);
  const InternetHandle request = internet->open_request(connection, "POST", "/api?a=1", "HTTP/1.1",
                                                        kFlagSecure | kFlagNoAutoRedirect);
  ASSERT_NE(request, kNoHandle);
  // Closing the parents does not close the request.
  EXPECT_TRUE(internet->close(session));
  EXPECT_TRUE(internet->close(connection));
  const Bytes body{'b'};
  // The header text is split into lines: the line without a colon is dropped and the Cookie value
  // loses its surrounding spaces, leaving two headers.
  ASSERT_TRUE(internet->send(request, "Accept: a\r\nno colon\r\nCookie:  c=1 \r\n", &body));

  const Exchange& sent = script.asked.at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://[::1]:8443/api?a=1");
  EXPECT_FALSE(sent.follow_redirects);
  EXPECT_EQ(sent.user_agent, "Agent");
  EXPECT_EQ(sent.proxy, "SOCKS=h:1");
  ASSERT_EQ(sent.headers.size(), 2u);
  EXPECT_EQ(sent.headers[1].first, "Cookie");
  EXPECT_EQ(sent.headers[1].second, "c=1");
  ASSERT_TRUE(sent.body.has_value());
  EXPECT_EQ(sent.body.whole(), body);
  // No limits were set, so the total is the same 120000 default the request object uses.
  EXPECT_EQ(sent.total_ms, 120000);

  std::array<unsigned char, 4> chunk{};
  std::string read;
  // Each read fills at most the chunk's 4 bytes: the ten bytes come as 4, 4 and 2, and then 0 ends
  // the loop.
  while (const std::size_t count = internet->read(request, chunk)) {
    read.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
  }
  EXPECT_EQ(read, "0123456789");
  Text headers;
  // read_all hands over what read has not given yet, and the request keeps none of it.
  ASSERT_TRUE(internet->send(request, "", nullptr));
  EXPECT_EQ(internet->read(request, chunk), 4u);
  EXPECT_EQ(internet->read_all(request), Bytes({'4', '5', '6', '7', '8', '9'}));
  EXPECT_EQ(internet->read(request, chunk), 0u);
  EXPECT_TRUE(internet->read_all(request).empty());
  ASSERT_TRUE(internet->query_raw_headers(request, headers));
  EXPECT_EQ(headers, script.answer.header_block);
  EXPECT_TRUE(internet->close(request));
  // A handle closes only once; after that, reads on it give nothing.
  EXPECT_FALSE(internet->close(request));
  EXPECT_EQ(internet->read(request, chunk), 0u);
}

TEST(HandleInternet, BadCallsGiveNoHandleAndSendNothing) {
  Script script;
  auto internet = make_internet(script.transport());
  // The proxy open type with an empty proxy text is refused, and so is open type 2.
  EXPECT_EQ(internet->open("a", kOpenTypeProxy, "", ""), kNoHandle);
  EXPECT_EQ(internet->open("a", 2, "", ""), kNoHandle);
  const InternetHandle session = internet->open("a", kOpenTypeDirect, "", "");
  for (const char* host : {"", "h/x", "u@h", "h h", "h\r\n"}) {
    EXPECT_EQ(internet->connect(session, host, 80, kServiceHttp), kNoHandle) << host;
  }
  EXPECT_EQ(internet->connect(session, "h", 65536, kServiceHttp), kNoHandle);
  // A handle number the object never gave out is refused.
  EXPECT_EQ(internet->connect(session + 99, "h", 80, kServiceHttp), kNoHandle);
  // Port 0 is accepted here, and the URL checked below carries no port.
  const InternetHandle connection = internet->connect(session, "h", 0, kServiceHttp);
  // A request must hang off a connection, not a session, with a path starting with a slash,
  // HTTP/1.1 and a method with no space.
  EXPECT_EQ(internet->open_request(session, "GET", "/", "HTTP/1.1", 0), kNoHandle);
  EXPECT_EQ(internet->open_request(connection, "GET", "x", "HTTP/1.1", 0), kNoHandle);
  EXPECT_EQ(internet->open_request(connection, "GET", "/", "HTTP/1.0", 0), kNoHandle);
  EXPECT_EQ(internet->open_request(connection, "G T", "/", "HTTP/1.1", 0), kNoHandle);
  // Sending on a connection handle is refused before any exchange.
  EXPECT_FALSE(internet->send(connection, "", nullptr));
  EXPECT_TRUE(script.asked.empty());

  // A failed exchange has no headers, but one whose body broke off keeps them and its bytes.
  const InternetHandle request = internet->open_request(connection, "GET", "/", "HTTP/1.1", 0);
  Text headers;
  // The default answer is a plain failure, so no headers are kept.
  EXPECT_FALSE(internet->send(request, "", nullptr));
  EXPECT_EQ(script.asked.at(0).url, "http://h/");
  EXPECT_FALSE(internet->query_raw_headers(request, headers));
  script.answer = answered("par");
  script.answer.ok = false;
  script.answer.partial = true;
  // A partial failure still keeps the header block and the three body bytes that arrived.
  EXPECT_FALSE(internet->send(request, "", nullptr));
  EXPECT_TRUE(internet->query_raw_headers(request, headers));
  std::array<unsigned char, 8> chunk{};
  EXPECT_EQ(internet->read(request, chunk), 3u);
}

}  // namespace
}  // namespace quillax::platform
