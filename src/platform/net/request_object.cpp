#include "platform/net/request_object.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/exchange_wait.h"
#include "platform/net/exchange.h"
#include "platform/net/redirect_rules.h"

namespace quillax::platform {
namespace {

// How much local text is converted at once.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

// Local text as the UTF-8 that goes out.
std::string utf8_of(std::string_view local) {
  return wide_to_multibyte(multibyte_to_wide(local, local_code_page()), kUtf8CodePage);
}

// A local-text source read as UTF-8, a stretch at a time.
class Utf8Source final : public text::TextSource {
 public:
  explicit Utf8Source(std::shared_ptr<const text::TextSource> local) : local_(std::move(local)) {}

  std::unique_ptr<Reader> read() const override {
    return std::make_unique<Utf8Reader>(local_->read());
  }

 private:
  class Utf8Reader final : public Reader {
   public:
    explicit Utf8Reader(std::unique_ptr<Reader> local) : local_(std::move(local)) {}
    bool next(std::string& stretch) override {
      if (!local_->next(local_stretch_)) {
        stretch.clear();
        return false;
      }
      stretch = utf8_of(local_stretch_);
      return true;
    }

   private:
    std::unique_ptr<Reader> local_;
    std::string local_stretch_;
  };

  std::shared_ptr<const text::TextSource> local_;
};

// The request object's own time-outs until SetTimeouts: no resolve limit, 60 s to connect,
// 30 s to send and to receive, and their sum for the whole exchange.
struct Settings {
  long resolve_ms = 0;
  long connect_ms = 60000;
  long send_ms = 30000;
  long receive_ms = 30000;
  long total_ms = 120000;
  std::string proxy;
};

class ExchangeRequest final : public Request {
 public:
  explicit ExchangeRequest(Transport transport) : transport_(std::move(transport)) {}

  bool set_timeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms) override {
    if (resolve_ms < 0 || connect_ms < 0 || send_ms < 0 || receive_ms < 0) return false;
    Settings& settings = next_settings();
    settings.resolve_ms = resolve_ms;
    settings.connect_ms = connect_ms;
    settings.send_ms = send_ms;
    settings.receive_ms = receive_ms;
    // The whole exchange gets what its phases add up to, so a trickle cannot hold it longer.
    const bool unlimited = connect_ms == 0 || send_ms == 0 || receive_ms == 0;
    settings.total_ms =
        unlimited ? 0 : std::max(resolve_ms, connect_ms) + long{send_ms} + long{receive_ms};
    apply(settings);
    return true;
  }

  bool set_proxy(int setting, std::string_view proxy) override {
    if (setting != kProxySettingProxy || !is_proxy_text(proxy)) return false;
    Settings& settings = next_settings();
    settings.proxy = std::string(proxy);
    apply(settings);
    return true;
  }

  bool open(std::string_view method, std::string_view url, bool async) override {
    if (async || method.empty() || url.empty() || !parse_url(url).ok ||
        method.find_first_of(" \r\n") != std::string_view::npos) {
      return false;
    }
    // A new request: nothing set for an earlier one (headers, options, credentials, time-outs,
    // proxy) carries over; what was set since then applies.
    const Settings settings = next_settings();
    exchange_ = {};
    outcome_ = {};
    apply(settings);
    settings_taken_ = true;
    exchange_.method = std::string(method);
    exchange_.url = std::string(url);
    opened_ = true;
    return true;
  }

  bool set_option(int index, std::int64_t value) override {
    // Only redirects may be switched; certificate checks stay on whatever is asked.
    if (index != kOptionEnableRedirects) return false;
    exchange_.follow_redirects = value != 0;
    return true;
  }

  bool set_credentials(std::string_view user, std::string_view password, int flags) override {
    auto credentials = std::make_pair(std::string(user), std::string(password));
    if (flags == kCredentialsForServer) {
      exchange_.server_credentials = std::move(credentials);
    } else if (flags == kCredentialsForProxy) {
      exchange_.proxy_credentials = std::move(credentials);
    } else {
      return false;
    }
    return true;
  }

  bool set_request_header(std::string_view name, std::string_view value) override {
    if (!opened_ || name.empty() || has_line_break(name) || has_line_break(value) ||
        name.find(':') != std::string_view::npos) {
      return false;
    }
    if (same_header_name(name, "Proxy-Authorization")) {
      exchange_.proxy_authorization = Text(value);
      return true;
    }
    auto& headers = exchange_.headers;
    const auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& header) {
      return same_header_name(header.first, name);
    });
    // As the request object does: an empty value takes the header away.
    if (value.empty()) {
      if (same != headers.end()) headers.erase(same);
    } else if (same != headers.end()) {
      same->second = Text(value);
    } else {
      headers.emplace_back(Text(name), Text(value));
    }
    return true;
  }

  bool send_text(std::string_view body) override {
    // A text body goes out as UTF-8, as the callers' "charset=UTF-8" declares, converted a
    // stretch at a time straight into what is sent: a large release is never held as UTF-16,
    // nor twice as UTF-8.
    Bytes utf8;
    utf8.reserve(body.size());
    for (const std::string_view piece : local_pieces(body, kPieceBytes)) {
      const std::string part = utf8_of(piece);
      utf8.insert(utf8.end(), part.begin(), part.end());
    }
    return send_body([&utf8] { return Body(std::move(utf8)); });
  }

  bool send_text_source(const std::shared_ptr<const text::TextSource>& body) override {
    // Converted as it goes out, and once before to learn the length line's count: the body is
    // never held whole, in either form.
    auto utf8 = std::make_shared<const Utf8Source>(body);
    return send_body([&utf8] {
      std::size_t size = 0;
      std::string stretch;
      for (const auto reader = utf8->read(); reader->next(stretch);) size += stretch.size();
      return Body(std::move(utf8), size);
    });
  }

  bool send_bytes(std::span<const unsigned char> body) override {
    Bytes bytes(body.begin(), body.end());
    return send_body([&bytes] { return Body(std::move(bytes)); });
  }

  Bytes response_body() override { return outcome_.body; }

  Bytes take_response_body() override {
    Bytes body = std::move(outcome_.body);
    outcome_.body.clear();
    return body;
  }

  Text all_response_headers() override {
    // Without the status line and the blank line that ends the block.
    const std::string_view block = outcome_.header_block;
    const std::size_t first_end = block.find("\r\n");
    if (first_end == std::string_view::npos) return {};
    std::string_view lines = block.substr(first_end + 2);
    while (lines.ends_with("\r\n\r\n")) lines.remove_suffix(2);
    if (lines == "\r\n") return {};
    return Text(lines);
  }

  int status() override { return outcome_.status; }

 private:
  // Sends the body `make` gives, made on the exchange's own thread with the exchange (a long
  // text's conversion never holds the window): what goes out is never copied again.
  template <class Make>
  bool send_body(Make make) {
    outcome_ = {};
    if (!opened_) return false;
    settings_taken_ = true;
    run_exchange([this, &make] {
      Body body = make();
      // An empty body still gives POST and PUT their zero length; other methods send none.
      if (body.size() > 0 || exchange_.method == "POST" || exchange_.method == "PUT") {
        exchange_.body = std::move(body);
      } else {
        exchange_.body.reset();
      }
      outcome_ = transport_(exchange_);
    });
    report_exchange(outcome_);
    // A broken exchange delivers nothing, not even what arrived of it.
    if (!outcome_.ok) outcome_ = {};
    return outcome_.ok;
  }

  // The settings being gathered for the next request; those of an earlier one are dropped
  // first.
  Settings& next_settings() {
    if (settings_taken_) {
      settings_ = {};
      settings_taken_ = false;
    }
    return settings_;
  }

  void apply(const Settings& settings) {
    exchange_.resolve_ms = settings.resolve_ms;
    exchange_.connect_ms = settings.connect_ms;
    exchange_.send_ms = settings.send_ms;
    exchange_.receive_ms = settings.receive_ms;
    exchange_.total_ms = settings.total_ms;
    exchange_.proxy = settings.proxy;
  }

  Transport transport_;
  Settings settings_;
  bool settings_taken_ = false;
  Exchange exchange_;
  bool opened_ = false;
  Outcome outcome_;
};

}  // namespace

std::unique_ptr<Request> make_request(Transport transport) {
  return std::make_unique<ExchangeRequest>(std::move(transport));
}

}  // namespace quillax::platform
