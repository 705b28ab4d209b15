// The exchanges with the marketplace: each one request, its answer read through a JsonDocument.
#include <charconv>
#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "http/encodings.h"
#include "http/fetch.h"
#include "http/header_list.h"
#include "json/json_document.h"
#include "market/hosts.h"
#include "market/market_internal.h"
#include "market/marketplace.h"
#include "platform/exchange_wait.h"

namespace quillax {
namespace market_detail {

Text content_type_header(std::string_view content_type) {
  HeaderList headers;
  headers.add_header("Content-Type", content_type);
  return headers.to_header_text();
}

Text json_at(const JsonDocument& doc, std::string_view path) {
  return doc.child_document(path).to_json();
}

WinHttpOptions post_options(std::string_view body, Text& cookie_jar, std::string_view headers) {
  WinHttpOptions options;
  options.method = kPost;
  options.body_text = body;
  options.request_cookies = &cookie_jar;
  options.request_headers = headers;
  return options;
}

WinInetOptions get_options(Text& cookie_jar, std::string_view headers) {
  WinInetOptions options;
  options.request_cookies = &cookie_jar;
  options.request_headers = headers;
  return options;
}

std::string answer_fault(const platform::ExchangeReport& report, const JsonDocument& doc,
                         std::string_view wanted) {
  if (!report.cause.empty() && !report.ok) return report.cause;
  if (report.status != 0 && report.status != 200)
    return "HTTP status " + std::to_string(report.status);
  std::string fault = "no " + std::string(wanted) + " in the answer";
  const Text code = json_at(doc, "msg.code");
  if (!code.empty()) fault += ", msg.code " + local_to_utf8_text(code);
  // The marketplace's own words, as far as a log line should carry them.
  constexpr std::size_t kMaxInfoBytes = 200;
  std::string info = local_to_utf8_text(doc.get_text("msg.info"));
  if (info.size() > kMaxInfoBytes) {
    std::size_t cut = kMaxInfoBytes;
    while (cut > 0 && (static_cast<unsigned char>(info[cut]) & 0xC0) == 0x80) --cut;
    info.resize(cut);
    info += "...";
  }
  if (!info.empty()) fault += ", msg.info " + info;
  return fault;
}

void load_answer(JsonDocument& doc, Bytes& answer) {
  cut_at_zero(answer);
  doc.load_taking(std::move(answer));
}

}  // namespace market_detail

using namespace market_detail;

int leading_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) {
      value = static_cast<std::int64_t>(INT_MAX) + 1;  // saturate; further digits change nothing
    }
  }
  if (negative) return static_cast<int>(-value);
  return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

int id_value(std::string_view json_text) {
  double number = 0;
  const char* first = json_text.data();
  const char* last = first + json_text.size();
  const auto [end, error] = std::from_chars(first, last, number, std::chars_format::general);
  const bool whole =
      end == last && (error == std::errc() || error == std::errc::result_out_of_range);
  // from_chars also reads "inf" and "nan", which no JSON number text holds; both give 0 below.
  if (!whole || first == last) return leading_integer(json_text);
  if (error != std::errc()) return 0;
  if (!(number > static_cast<double>(INT_MIN) - 1 && number < static_cast<double>(INT_MAX) + 1)) {
    return 0;
  }
  return static_cast<int>(number);
}

Text build_login_body(std::string_view account, std::string_view password) {
  const TextMember members[] = {{"name", account}, {"password", password}};
  return json_text_object(members, false);
}

LoginResult login_shop(std::string_view account, std::string_view password) {
  const Text headers = content_type_header(kJsonUtf8);
  const Text url = market_url("/api/plan-market/shop/login");
  const Text body = build_login_body(account, password);
  LoginResult result;
  WinHttpOptions post;  // no request cookies: the login starts a session of its own
  post.method = kPost;
  post.body_text = body;
  post.response_cookies = &result.cookies;
  post.request_headers = headers;
  Bytes answer = winhttp_fetch(url, post);
  // Read off the window's thread, the bytes taken over (never copied): a server may answer
  // with tens of MiB of anything.
  platform::run_aside([&] {
    cut_at_zero(answer);
    unescape_response_bytes(answer);
    JsonDocument doc;
    doc.load_taking(std::move(answer));
    result.code = json_at(doc, "msg.code");
    // Both only ever go to a box.
    result.info = doc.get_text_head("msg.info", kMaxShownTextBytes);
    result.shop_name = doc.get_text_head("data.name", kMaxShownTextBytes);
  });
  return result;
}

void register_supplier(Text& cookie_jar) {
  const Text headers = content_type_header(kJsonUtf8);
  const Text body = "{\"secret\":\"" + Text(kRegistrationCode) + "\"}";
  // The answer is not looked at: a failed registration shows later as a shorter supplier list.
  winhttp_fetch(market_url("/api/plan-market/supplier/add"),
                post_options(body, cookie_jar, headers));
}

namespace market_detail {

std::shared_ptr<const text::TextSource> release_body_source(JsonDocument order_page) {
  // Both documents carry a character GBK lacks through the texts in between, so the release
  // holds every character of the order page.
  order_page.keep_every_character();
  // selling_point arrives as an array; the release wants its texts joined by commas.
  Text selling_point = json_at(order_page, "data['selling_point']");
  selling_point = text::replace_texts(selling_point, {{"[", ""}, {"]", ""}, {"\"", ""}});
  // The page's own texts are read out of it only as the body goes out: a large one is never
  // held beside the page, nor the body whole.
  const auto from_page = [](const char* name, const char* path) {
    return SourceMember{name, {}, path};
  };
  const auto given = [](const char* name, Text text) {
    return SourceMember{name, std::move(text), {}};
  };
  std::vector<SourceMember> members{
      from_page("title", "data.title"),
      given("parent_id", json_at(order_page, "data.id")),
      given("selling_point", std::move(selling_point)),
      from_page("commission_rule", "data['commission_rule']"),
      from_page("is_need_photo", "data['is_need_photo']"),
      from_page("description", "data.description"),
      from_page("image1", "data.image1"),
      from_page("fetch_code", "data['fetch_code']"),
      given("status", json_at(order_page, "data.status")),
      from_page("fetch_code2", "data['fetch_code2']"),
      from_page("expect_income", "data['expect_income']"),
  };
  return json_object_source(std::move(order_page), std::move(members), true);
}

}  // namespace market_detail

Text build_release_body(std::string_view order_page) {
  JsonDocument source;
  source.load_utf8_or_local(order_page);
  return text::whole_text(*release_body_source(std::move(source)));
}

Text post_release(Text& cookie_jar, std::string_view body) {
  return post_release(cookie_jar, body, nullptr);
}

Text post_release(Text& cookie_jar, std::string_view body, std::string* cause) {
  const Text headers = content_type_header(kJsonUtf8);
  return post_release_with(post_options(body, cookie_jar, headers), cause);
}

namespace market_detail {

Text post_release_with(WinHttpOptions options, std::string* cause) {
  platform::ExchangeReport report;
  options.report = &report;
  Bytes answer = winhttp_fetch(market_url("/api/plan-market/order-page/release"), options);
  Text id;
  platform::run_aside([&] {
    JsonDocument doc;
    load_answer(doc, answer);
    id = json_at(doc, "data.id");
    if (cause != nullptr && (id.empty() || id == "null")) {
      *cause =
          "release: " + (id == "null" ? std::string("data.id is null, released again next time")
                                      : answer_fault(report, doc));
    }
  });
  return id;
}

}  // namespace market_detail

Text release_product(Text& cookie_jar, std::string_view order_page_id) {
  return release_product(cookie_jar, order_page_id, nullptr);
}

Text release_product(Text& cookie_jar, std::string_view order_page_id, std::string* cause) {
  const Text headers = content_type_header(kJson);
  platform::ExchangeReport report;
  WinInetOptions options = get_options(cookie_jar, headers);
  options.report = &report;
  // The answer goes to the document whole, never copied: a page may be tens of MiB.
  Bytes answer = wininet_fetch(
      market_url("/api/plan-market/order-page?order_page_id=" + Text(order_page_id)), options);
  bool readable = false;
  std::shared_ptr<const text::TextSource> body;
  // Read, and the release made of it, off the window's thread.
  platform::run_aside([&] {
    cut_at_zero(answer);
    JsonDocument order_page;
    // An order page may come in raw UTF-8 instead of the usual escapes.
    order_page.load_utf8_or_local_taking(std::move(answer));
    // An order page that could not be read would release a product made of empty strings into
    // the seller's shop: post nothing and leave the row's status empty, as a failed release
    // does.
    readable = order_page.exists("data.id");
    if (!readable) {
      if (cause != nullptr) *cause = "order page: " + answer_fault(report, order_page);
      return;
    }
    // The page goes to the body, which is made of it while the release goes out.
    body = release_body_source(std::move(order_page));
  });
  if (!readable) return {};
  const Text release_headers = content_type_header(kJsonUtf8);
  WinHttpOptions release = post_options({}, cookie_jar, release_headers);
  release.body_source = std::move(body);
  return post_release_with(std::move(release), cause);
}

ShopInfo fetch_shop_info(Text& cookie_jar) {
  const Text headers = content_type_header(kJson);
  Bytes answer =
      wininet_fetch(market_url("/api/plan-market/user/shop"), get_options(cookie_jar, headers));
  ShopInfo info;
  platform::run_aside([&] {
    JsonDocument doc;
    load_answer(doc, answer);
    info.code = json_at(doc, "msg.code");
    info.info = doc.get_text_head("msg.info", kMaxShownTextBytes);
    info.shop_id = doc.get_text("data['shop_id']");
    // Shown, and carried in the shop's link, which no browser takes at such a length anyway.
    info.shop_name = doc.get_text_head("data['shop_name']", kMaxShownTextBytes);
  });
  return info;
}

Text shop_link(const ShopInfo& shop) {
  return market_url("/qlx/#/minishop?share_id=" + shop.shop_id +
                    "&shop_name=" + url_encode(shop.shop_name, true, true));
}

}  // namespace quillax
