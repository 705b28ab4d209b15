#include "platform/posix/curl_transfer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/exchange_scope.h"
#include "platform/net/handle_internet.h"
#include "platform/net/redirect_rules.h"
#include "platform/net/request_object.h"
#include "platform/network.h"

namespace quillax::platform::curl {
namespace {

std::atomic<bool> g_reuse{true};

// The process-wide connection, TLS-session and DNS cache, locked per kind of data because the
// announcement runs on another thread than the marketplace exchanges.
class SharedCache {
 public:
  SharedCache() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCache::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCache::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~SharedCache() {
    if (share_ != nullptr) curl_share_cleanup(share_);
    curl_global_cleanup();
  }
  SharedCache(const SharedCache&) = delete;
  SharedCache& operator=(const SharedCache&) = delete;

  CURLSH* share() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedCache*>(self)->mutex_of(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedCache*>(self)->mutex_of(data).unlock();
  }
  std::mutex& mutex_of(curl_lock_data data) {
    const auto index = static_cast<std::size_t>(data);
    return mutexes_[index < mutexes_.size() ? index : 0];
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

SharedCache& shared_cache() {
  static SharedCache cache;
  return cache;
}

// The certificates of the PEM file named by QUILLAX_CA_FILE, read again when the name changes.
class ExtraTrust {
 public:
  ~ExtraTrust() { clear(); }

  // Adds the extra certificates to a TLS context's store (the system store is already there).
  void add_to(SSL_CTX* context) {
    const char* path = std::getenv("QUILLAX_CA_FILE");
    std::lock_guard<std::mutex> guard(mutex_);
    const std::string name = path != nullptr ? path : "";
    if (name != loaded_from_) load(name);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (X509* cert : certs_) X509_STORE_add_cert(store, cert);
  }

 private:
  void clear() {
    for (X509* cert : certs_) X509_free(cert);
    certs_.clear();
  }
  void load(const std::string& name) {
    clear();
    loaded_from_ = name;
    if (name.empty()) return;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(name.c_str(), "r"), BIO_free);
    if (!bio) return;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      certs_.push_back(cert);
    }
  }

  std::mutex mutex_;
  std::string loaded_from_;
  std::vector<X509*> certs_;
};

ExtraTrust& extra_trust() {
  static ExtraTrust trust;
  return trust;
}

CURLcode on_tls_context(CURL*, void* context, void*) {
  extra_trust().add_to(static_cast<SSL_CTX*>(context));
  return CURLE_OK;
}

struct Received {
  Text header_block;
  Bytes body;
  bool headers_done = false;  // the blank line after the current response's headers came
  bool over_cap = false;
  std::size_t max_body = kMaxBodyBytes;
  std::uint64_t bytes_in = 0;  // header and body bytes, for the stall meter
  CURL* easy = nullptr;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const size_t bytes = size * count;
  received->bytes_in += bytes;
  if (received->body.size() + bytes > received->max_body) {
    received->over_cap = true;
    return 0;  // fails the transfer, and libcurl closes the connection of a body cut short
  }
  if (received->body.empty()) {
    // A told length is taken at once: growing by doubling would hold the body twice over
    // for a moment.
    curl_off_t length = -1;
    if (curl_easy_getinfo(received->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
            CURLE_OK &&
        length > 0 && static_cast<std::uint64_t>(length) <= received->max_body) {
      received->body.reserve(static_cast<std::size_t>(length));
    }
  }
  received->body.insert(received->body.end(), data, data + bytes);
  return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const size_t bytes = size * count;
  received->bytes_in += bytes;
  std::string_view line(data, bytes);
  // A status line starts the next response after an interim one: only the last one counts.
  // Once a final response's headers are complete, every further line is a trailer of a chunked
  // body, even one that looks like a status line: not a header of the response.
  const std::string_view block = received->header_block;
  const std::size_t space = block.find(' ');
  const bool after_interim = received->headers_done && space != std::string_view::npos &&
                             space + 1 < block.size() && block[space + 1] == '1';
  if (line.starts_with("HTTP/") && (block.empty() || after_interim)) {
    received->header_block.clear();
    received->headers_done = false;
  } else if (received->headers_done) {
    return bytes;
  }
  if (received->header_block.size() + bytes + 1 > kMaxBodyBytes) {
    received->over_cap = true;
    return 0;
  }
  // libcurl ends a line at LF; every line is handed on ending in CR LF.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) received->headers_done = true;
  received->header_block.append(line).append("\r\n");
  return bytes;
}

// The stall meter: fails the transfer once no byte has moved either way for the stall limit.
// It starts when the request is about to go out; the connection phase has its own limit.
struct StallMeter {
  CURL* easy = nullptr;
  const Received* received = nullptr;
  long limit_ms = 0;
  bool armed = false;
  std::uint64_t last_moved = 0;
  std::chrono::steady_clock::time_point last_change{};
};

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t upload_now) {
  auto* meter = static_cast<StallMeter*>(user);
  if (meter->limit_ms <= 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t moved = meter->received->bytes_in + static_cast<std::uint64_t>(upload_now);
  if (!meter->armed) {
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(meter->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer <= 0 && moved == 0) return 0;
    meter->armed = true;
    meter->last_moved = moved;
    meter->last_change = now;
    return 0;
  }
  if (moved != meter->last_moved) {
    meter->last_moved = moved;
    meter->last_change = now;
    return 0;
  }
  return now - meter->last_change >= std::chrono::milliseconds(meter->limit_ms) ? 1 : 0;
}

bool has_header(const Exchange& exchange, std::string_view name) {
  for (const auto& [n, v] : exchange.headers) {
    if (same_header_name(n, name)) return true;
  }
  return false;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  static_cast<void>(list.release());
  list.reset(grown);
  return true;
}

// The header lines handed to libcurl: the body length first, then the caller's lines in order,
// then blank overrides that keep libcurl from adding Accept, Expect or a form Content-Type.
bool build_header_list(const Exchange& exchange, bool head, Slist& list) {
  const bool with_body = exchange.body.has_value() && !head;
  if (with_body && !append(list, "Content-Length: " + std::to_string(exchange.body.size()))) {
    return false;
  }
  for (const auto& [name, value] : exchange.headers) {
    if (name.empty() || has_line_break(name) || has_line_break(value) ||
        name.find(':') != Text::npos || same_header_name(name, "Content-Length")) {
      continue;
    }
    // "Name;" is libcurl's way to send a header with an empty value.
    if (!append(list, value.empty() ? name + ";" : name + ": " + value)) return false;
  }
  if (!has_header(exchange, "Accept") && !append(list, "Accept:")) return false;
  if (!append(list, "Expect:")) return false;
  if (with_body && !has_header(exchange, "Content-Type") && !append(list, "Content-Type:")) {
    return false;
  }
  return true;
}

// How long the transfer waits on the network at most before it looks at its abort check again.
constexpr int kAbortPollMs = 50;

// Runs a transfer to its end. With an abort check installed on this thread it runs on a multi
// handle polled every kAbortPollMs, so the check is seen promptly whether the server is silent,
// trickles or floods; once the check says so the transfer is given up.
CURLcode perform_abortable(CURL* easy) {
  if (!abort_check_installed()) return curl_easy_perform(easy);
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                              curl_multi_cleanup);
  if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  while (!transfer_aborted()) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      const CURLMsg* message = curl_multi_info_read(multi.get(), &left);
      result = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result
                                                                  : CURLE_RECV_ERROR;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, kAbortPollMs, nullptr);
  }
  curl_multi_remove_handle(multi.get(), easy);
  return result;
}

// Why a transfer failed, in the words the diagnostics log uses. `connected` tells the phase of a
// time-out; the certificate's fault comes from the verifier's own result.
std::string failure_cause(CURL* easy, CURLcode result, const Received& received,
                          const char* detail) {
  curl_off_t connected = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "name not resolved";
    case CURLE_COULDNT_CONNECT:
      return "connection refused or unreachable";
    case CURLE_OPERATION_TIMEDOUT:
      return connected > 0 ? "time-out while receiving" : "time-out while connecting";
    case CURLE_ABORTED_BY_CALLBACK:
      return "time-out: nothing moved within the stall limit";
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = X509_V_OK;
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
      const std::string_view said = detail != nullptr ? detail : "";
      // libcurl checks the name itself after OpenSSL's verdict, and says so in its own words.
      if (verify == X509_V_ERR_HOSTNAME_MISMATCH || said.find("host name") != said.npos ||
          said.find("subject name") != said.npos) {
        return "certificate: name mismatch";
      }
      switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
          return "certificate: expired or not yet valid";
        case X509_V_ERR_CERT_REVOKED:
          return "certificate: revoked";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
          return "certificate: unknown issuer";
        default:
          return std::string("certificate: ") + X509_verify_cert_error_string(verify);
      }
    }
    case CURLE_WRITE_ERROR:
      if (received.over_cap) return "size cap reached";
      break;
    default:
      break;
  }
  if (detail != nullptr && detail[0] != '\0') return detail;
  return curl_easy_strerror(result);
}

// One request and response, without following redirects.
struct Hop {
  Outcome outcome;
  std::string redirect_url;
};

// The exchange's limits and proxy as libcurl takes them.
struct CurlSettings {
  long connect_ms = 0;  // resolve, connect and TLS handshake; 0: no limit
  long stall_ms = 0;    // without a byte moving either way; 0: no limit
  std::string proxy;    // a curl proxy URL; empty: direct, whatever the environment
};

// "SOCKS=host:port", "http=host:port" or "host:port" as a curl proxy URL.
std::string proxy_url(std::string_view proxy) {
  if (proxy.empty()) return {};
  if (proxy.starts_with("SOCKS=")) return "socks4a://" + std::string(proxy.substr(6));
  if (proxy.starts_with("http=")) return "http://" + std::string(proxy.substr(5));
  return "http://" + std::string(proxy);
}

// One hop's libcurl handle and everything its options point at, which lives as long as it.
struct Transfer {
  Transfer() { received.easy = easy.get(); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{curl_easy_init(), curl_easy_cleanup};
  Slist headers;
  Slist proxy_headers;
  Received received;
  StallMeter meter;
  char detail[CURL_ERROR_SIZE] = {};
  // A body made while it goes out: what it is, and where the reading stands.
  const Body* upload = nullptr;
  std::optional<Body::Reader> upload_reader;
};

size_t on_upload(char* into, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->upload_reader->read(reinterpret_cast<unsigned char*>(into), size * count);
}

// libcurl sends a body again from its start (a connection that died under a reused request, an
// authentication's second round): the reading starts over.
int on_upload_seek(void* user, curl_off_t offset, int origin) {
  auto* transfer = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  transfer->upload_reader.emplace(*transfer->upload);
  return CURL_SEEKFUNC_OK;
}

// Where and how the hop connects: the URL, TLS with its checks, the limits, the proxy, the
// credentials and the connection cache.
void configure_connection(Transfer& transfer, const Exchange& exchange,
                          const CurlSettings& settings, long total_ms) {
  CURL* e = transfer.easy.get();
  curl_easy_setopt(e, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // A proxy's answer to CONNECT is not the response.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &on_tls_context);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_ms);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, total_ms);
  transfer.meter = StallMeter{e, &transfer.received, settings.stall_ms};
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer.meter);
  curl_easy_setopt(e, CURLOPT_PROXY, settings.proxy.c_str());
  if (exchange.proxy_credentials) {
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, exchange.proxy_credentials->first.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, exchange.proxy_credentials->second.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
  }
  if (exchange.server_credentials) {
    curl_easy_setopt(e, CURLOPT_USERNAME, exchange.server_credentials->first.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, exchange.server_credentials->second.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
  }
  if (g_reuse.load()) {
    if (CURLSH* share = shared_cache().share()) curl_easy_setopt(e, CURLOPT_SHARE, share);
  } else {
    shared_cache();  // libcurl is initialised once, before any handle is used
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  }
}

// What goes out: the header lines, the user agent, the method and the body. False when a
// header list could not be made: the hop is then not sent.
bool configure_request(Transfer& transfer, const Exchange& exchange) {
  CURL* e = transfer.easy.get();
  const bool head = exchange.method == "HEAD";
  if (!build_header_list(exchange, head, transfer.headers)) return false;
  if (!exchange.proxy.empty() && !exchange.proxy_authorization.empty() &&
      !has_line_break(exchange.proxy_authorization)) {
    // The proxy's credentials go to the proxy alone: in the tunnel request for HTTPS, in the
    // request itself when the proxy forwards plain HTTP.
    const std::string line = "Proxy-Authorization: " + exchange.proxy_authorization;
    const bool tunnel = exchange.url.starts_with("https:");
    if (!append(tunnel ? transfer.proxy_headers : transfer.headers, line)) return false;
    curl_easy_setopt(e, CURLOPT_HEADEROPT, long{CURLHEADER_SEPARATE});
    curl_easy_setopt(e, CURLOPT_PROXYHEADER, transfer.proxy_headers.get());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, transfer.headers.get());
  if (!exchange.user_agent.empty()) {
    curl_easy_setopt(e, CURLOPT_USERAGENT, exchange.user_agent.c_str());
  }

  if (head) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (exchange.body) {
    if (const Bytes* bytes = exchange.body.bytes()) {
      static const unsigned char kNothing = 0;
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, bytes->empty() ? &kNothing : bytes->data());
    } else {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      transfer.upload = &exchange.body;
      transfer.upload_reader.emplace(exchange.body);
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &on_upload);
      curl_easy_setopt(e, CURLOPT_READDATA, &transfer);
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &on_upload_seek);
      curl_easy_setopt(e, CURLOPT_SEEKDATA, &transfer);
    }
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body.size()));
    if (exchange.method != "POST") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
    }
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    if (exchange.method != "GET") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
    }
  }
  return true;
}

// Where the response goes: the header block and the body, each kept within `max_body` (the
// callbacks fail the transfer past it), and the failure's own words.
void configure_reading(Transfer& transfer, std::size_t max_body) {
  CURL* e = transfer.easy.get();
  transfer.received.max_body = max_body;
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer.received);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer.received);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, transfer.detail);
}

// The hop's outcome from a finished transfer: what moved, then the response, the part of one
// that a broken transfer delivered, or why nothing came.
Hop hop_of(Transfer& transfer, CURLcode result) {
  Hop hop;
  CURL* e = transfer.easy.get();
  Received& received = transfer.received;
  // What moved, and whether a connection was made for it, for the diagnostics log.
  long request_size = 0;
  curl_off_t uploaded = 0;
  long connects = 0;
  curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &request_size);
  curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
  hop.outcome.bytes_sent =
      static_cast<std::uint64_t>(request_size) + static_cast<std::uint64_t>(uploaded);
  hop.outcome.bytes_received = received.bytes_in;
  hop.outcome.reused = result == CURLE_OK && connects == 0;
  hop.outcome.reuse_known = true;
  // An exchange given up because the program is closing delivers nothing.
  if (result == CURLE_ABORTED_BY_CALLBACK && transfer_aborted()) {
    hop.outcome.cause = "given up: the window closed";
    return hop;
  }
  const bool complete = result == CURLE_OK;
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (!complete) {
    hop.outcome.cause = failure_cause(e, result, received, transfer.detail);
    // What arrived of a broken body is kept; a body over the cap fails as a whole.
    if (received.over_cap || !received.headers_done || status == 0) return hop;
    hop.outcome.partial = true;
    hop.outcome.status = static_cast<int>(status);
    hop.outcome.header_block = std::move(received.header_block);
    hop.outcome.body = std::move(received.body);
    return hop;
  }

  char* location = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    hop.redirect_url = location;
  }
  hop.outcome.ok = true;
  hop.outcome.status = static_cast<int>(status);
  hop.outcome.header_block = std::move(received.header_block);
  hop.outcome.body = std::move(received.body);
  return hop;
}

// One hop with `total_ms` left of the exchange's whole time.
Hop perform_hop(const Exchange& exchange, const CurlSettings& settings, long total_ms) {
  Transfer transfer;
  if (!transfer.easy) return {};
  configure_connection(transfer, exchange, settings, total_ms);
  if (!configure_request(transfer, exchange)) return {};
  configure_reading(transfer, std::min(exchange.max_body_bytes, kMaxBodyBytes));
  return hop_of(transfer, perform_abortable(transfer.easy.get()));
}

std::atomic<long> g_ceiling_ms{0};

// A limit under the test ceiling; 0 (no limit) becomes the ceiling itself.
long capped(long limit_ms, long ceiling_ms) {
  if (ceiling_ms <= 0) return limit_ms;
  return limit_ms <= 0 ? ceiling_ms : std::min(limit_ms, ceiling_ms);
}

}  // namespace

Outcome perform(const Exchange& exchange) {
  using Clock = std::chrono::steady_clock;
  const long ceiling = g_ceiling_ms.load();
  CurlSettings settings;
  const long connect_ms = exchange.resolve_ms == 0 && exchange.connect_ms == 0
                              ? 0
                              : std::max(exchange.resolve_ms, exchange.connect_ms);
  const long stall_ms = exchange.send_ms == 0 || exchange.receive_ms == 0
                            ? 0
                            : std::max(exchange.send_ms, exchange.receive_ms);
  settings.connect_ms = capped(connect_ms, ceiling);
  settings.stall_ms = capped(stall_ms, ceiling);
  settings.proxy = proxy_url(exchange.proxy);
  long total_ms = capped(exchange.total_ms, ceiling > 0 ? 3 * ceiling : 0);
  if (total_ms <= 0 || total_ms > kMaxExchangeMs) total_ms = kMaxExchangeMs;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total_ms);

  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  Outcome outcome = follow_redirects(exchange, [&](const Exchange& request) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      Outcome late;
      late.cause = "time-out of the whole exchange";
      return std::pair<Outcome, std::string>{std::move(late), std::string()};
    }
    Hop hop = perform_hop(request, settings, static_cast<long>(left.count()));
    sent += hop.outcome.bytes_sent;
    received += hop.outcome.bytes_received;
    return std::pair{std::move(hop.outcome), std::move(hop.redirect_url)};
  });
  outcome.bytes_sent = sent;
  outcome.bytes_received = received;
  outcome.reuse_known = true;
  return outcome;
}

void set_connection_reuse(bool reuse) { g_reuse.store(reuse); }

void set_time_out_ceiling(long ms) { g_ceiling_ms.store(ms); }

}  // namespace quillax::platform::curl

namespace quillax::platform {

std::unique_ptr<Request> create_request() { return make_request(&curl::perform); }

// Nothing to wait for: libcurl runs each transfer on its caller's thread (a given-up one ends
// within 100 ms, before its caller returns), so by now none runs, and the shared cache goes
// with the process's static state.
void close_network() {}

Internet& system_internet() {
  static const std::unique_ptr<Internet> internet = make_internet(&curl::perform);
  return *internet;
}

}  // namespace quillax::platform
