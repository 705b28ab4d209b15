#include "support/test_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "devtls/devtls.h"
#include "platform/posix/curl_transfer.h"

namespace quillax::testing {
namespace {

// ASCII case-insensitive comparison for header names; different lengths never match.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Any other status gets the reason phrase "Status".
std::string reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// Reads and writes one accepted socket, through TLS or plain.
class Channel {
 public:
  // A null context means plain TCP. A failed handshake clears OpenSSL's error queue so it does not
  // show up in a later call on this thread, and marks the channel broken, so serve skips the
  // connection and the destructor skips SSL_shutdown.
  Channel(int fd, SSL_CTX* context) : fd_(fd) {
    if (context == nullptr) return;
    ssl_ = SSL_new(context);
    SSL_set_fd(ssl_, fd);
    if (SSL_accept(ssl_) != 1) {
      ERR_clear_error();
      broken_ = true;
    }
  }
  ~Channel() {
    if (ssl_ != nullptr) {
      if (!broken_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  bool broken() const { return broken_; }

  // Leaves the connection without a TLS goodbye and makes its close a TCP reset.
  void abort() {
    broken_ = true;
    // SO_LINGER on with a zero time makes close() send a reset and drop unsent data.
    const linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }

  // Appends what arrives to `buffer`; false at the end of the stream or on error.
  bool read_more(std::string& buffer) {
    char chunk[16384];
    // SSL_read and recv both give 0 or less at the end of the stream or on error, so either ends
    // the read; a head larger than 16384 bytes arrives over several calls.
    const int got = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk)
                                    : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  bool write_all(std::string_view data) {
    while (!data.empty()) {
      // A partial write is resumed from where it stopped. MSG_NOSIGNAL, and SIGPIPE ignored in the
      // constructor, keep a closed peer from ending the process.
      const int put = ssl_ != nullptr
                          ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                          : static_cast<int>(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL));
      if (put <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool broken_ = false;
};

std::filesystem::path fresh_folder() {
  // The process id and a counter give each server its own folder, e.g. quillax_test_server_4242_3
  // for the third one in process 4242.
  static std::atomic<int> counter{0};
  return std::filesystem::temp_directory_path() /
         ("quillax_test_server_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
}

// Points QUILLAX_CA_FILE at a new bundle: the certificates it named before, then this CA. A
// new file name makes the network backend read it again.
void trust_in_addition(const devtls::TlsFiles& files, const std::filesystem::path& folder) {
  // The earlier bundle is read before this server's CA is appended, so servers that overlap in
  // time stay trusted together.
  std::string bundle;
  if (const char* earlier = std::getenv("QUILLAX_CA_FILE")) {
    std::ifstream in(earlier, std::ios::binary);
    bundle.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::ifstream in(files.ca_cert, std::ios::binary);
  bundle.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const std::filesystem::path path = folder / "trusted.pem";
  std::ofstream(path, std::ios::binary) << bundle;
  ::setenv("QUILLAX_CA_FILE", path.c_str(), 1);
}

}  // namespace

std::string RecordedRequest::method() const {
  // The text before the first space; a line with no space gives the whole line.
  return request_line.substr(0, request_line.find(' '));
}

std::string RecordedRequest::target() const {
  // The text between the first and last space: "GET /a b HTTP/1.1" gives "/a b". With fewer than
  // two spaces, first and last coincide or are missing, and the result is empty.
  const std::size_t first = request_line.find(' ');
  const std::size_t second = request_line.rfind(' ');
  if (first == std::string::npos || second <= first) return {};
  return request_line.substr(first + 1, second - first - 1);
}

std::vector<std::string> RecordedRequest::header_lines(
    const std::vector<std::string>& leave_out) const {
  std::vector<std::string> lines;
  for (const auto& [name, value] : headers) {
    bool skip = false;
    // Every header whose name matches an entry of `leave_out`, in any case, is dropped; the rest
    // keep their order.
    for (const std::string& left : leave_out) skip = skip || same_name(name, left);
    if (!skip) lines.push_back(name + ": " + value);
  }
  return lines;
}

std::string RecordedRequest::header(std::string_view name) const {
  // The first header with a matching name wins; a missing header gives an empty string, the same
  // as an empty value.
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return v;
  }
  return {};
}

bool TestServer::ipv6_loopback_available() {
  // Probes by binding a throwaway socket to ::1 with port 0.
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

TestServer::TestServer(Handler handler, Trust trust, Loopback loopback, const std::string& crl_url)
    : handler_(std::move(handler)), trust_(trust), loopback_(loopback), folder_(fresh_folder()) {
  // Ignored for the whole process, so a write to a closed peer fails with an error instead of a
  // signal.
  std::signal(SIGPIPE, SIG_IGN);
  if (!handler_) {
    handler_ = [](const RecordedRequest&) { return CannedResponse{200, {}, "ok"}; };
  }
  if (trust_ != Trust::kPlainHttp) {
    // kWrongName certifies only DNS:wrong-name.invalid, a name that cannot match the loopback
    // address the client connects to.
    const char* names =
        loopback_ == Loopback::kIpv6 ? "IP:::1,IP:127.0.0.1,DNS:localhost" : devtls::kLoopbackNames;
    const auto files = devtls::write_tls_files(
        folder_, trust_ == Trust::kWrongName ? "DNS:wrong-name.invalid" : names, crl_url);
    // Setup failures abort at once, since the test cannot run without the files.
    if (!files) std::abort();
    std::ifstream crl(files->crl, std::ios::binary);
    crl_der_.assign(std::istreambuf_iterator<char>(crl), std::istreambuf_iterator<char>());
    std::ifstream revoked(files->revoked_crl, std::ios::binary);
    revoked_crl_der_.assign(std::istreambuf_iterator<char>(revoked),
                            std::istreambuf_iterator<char>());
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, files->server_cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, files->server_key.c_str(), SSL_FILETYPE_PEM) != 1) {
      std::abort();
    }
    tls_context_ = context;
    // An untrusted server keeps its files, but its CA is not added to QUILLAX_CA_FILE.
    if (trust_ != Trust::kUntrusted) trust_in_addition(*files, folder_);
  }

  // Port 0 lets the kernel choose; getsockname writes the chosen port back into `address`, read
  // below by family.
  sockaddr_storage address{};
  socklen_t size = 0;
  if (loopback_ == Loopback::kIpv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    size = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof v4;
  }
  listen_fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::abort();
  }
  port_ = loopback_ == Loopback::kIpv6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Shutting each connection makes a blocked read in serve return. The threads are moved out so
    // the lock is released before joining, because each serve takes mutex_ as it ends.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(threads_);
  }
  // Wakes serve threads waiting in pause, a hang or a stall.
  stopped_.notify_all();
  for (std::thread& thread : threads) thread.join();
  // Freed only after every serving thread is joined, since their channels use it.
  if (tls_context_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool TestServer::pause(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for returns the predicate's value, so pause gives true when the full time passed and
  // false as soon as the server is stopping; pause(INT_MAX) therefore lasts until destruction.
  return !stopped_.wait_for(lock, std::chrono::milliseconds(ms),
                            [this] { return stopping_.load(); });
}

std::string TestServer::url(std::string_view path) const {
  const char* host = loopback_ == Loopback::kIpv6 ? "[::1]:" : "127.0.0.1:";
  return (trust_ == Trust::kPlainHttp ? "http://" : "https://") + std::string(host) +
         std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Returns a copy taken under the lock, so callers can read it while serving threads append.
  return requests_;
}

void TestServer::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  requests_.clear();
}

void TestServer::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Other failures are retried.
      if (stopping_) return;
      continue;
    }
    const int number = ++connections_;
    std::lock_guard<std::mutex> guard(mutex_);
    // A connection taken after stopping_ was set is closed at once rather than given a thread.
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd, number] { serve(fd, number); });
  }
}

void TestServer::serve(int fd, int number) {
  {
    Channel channel(fd, static_cast<SSL_CTX*>(tls_context_));
    std::string buffer;
    // A failed TLS handshake skips the loop, and the socket goes straight to closing.
    bool keep_open = !channel.broken();
    while (keep_open && !stopping_) {
      std::size_t head_end;
      // Reads until the head's blank line; bytes past it stay in the buffer for the body or the
      // next request.
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!channel.read_more(buffer)) {
          keep_open = false;
          break;
        }
      }
      if (!keep_open) break;

      RecordedRequest request;
      request.connection = number;
      std::string_view head(buffer.data(), head_end);
      // Each line after the request line is split at its first colon, with the value's leading
      // spaces dropped; a line with no colon gets an empty value. On the last line find gives npos
      // and substr clamps the length to the end of the head. A repeated Content-Length takes the
      // last value.
      std::size_t line_end = head.find("\r\n");
      request.request_line = std::string(head.substr(0, line_end));
      std::size_t body_size = 0;
      while (line_end != std::string_view::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, line_end - start);
        const std::size_t colon = line.find(':');
        std::string name(line.substr(0, colon));
        std::string value(colon == std::string_view::npos ? "" : line.substr(colon + 1));
        value.erase(0, value.find_first_not_of(' '));
        if (same_name(name, "Content-Length")) body_size = std::strtoul(value.c_str(), nullptr, 10);
        request.headers.emplace_back(std::move(name), std::move(value));
      }
      // The 4 bytes of the blank line go with the head.
      buffer.erase(0, head_end + 4);
      while (buffer.size() < body_size) {
        if (!channel.read_more(buffer)) {
          keep_open = false;
          break;
        }
      }
      if (!keep_open) break;
      // Without Content-Length the body is empty; extra bytes stay for the next request on the
      // connection.
      request.body = buffer.substr(0, body_size);
      buffer.erase(0, body_size);
      {
        std::lock_guard<std::mutex> guard(mutex_);
        // Recorded before the handler runs, so a request whose answer is still held already
        // counts.
        requests_.push_back(request);
      }

      const CannedResponse response = handler_(request);
      // A hang writes nothing and holds the connection until destruction.
      if (response.hang) {
        std::unique_lock<std::mutex> lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_.load(); });
        break;
      }
      std::string out = response.raw;
      // A raw answer replaces head and body alike; the filler still follows it. Content-Length
      // counts only the body, not the filler, and a HEAD request gets the length without the body.
      if (out.empty()) {
        out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_of(response.status) +
              "\r\n";
        for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
        if (request.method() != "HEAD") out += response.body;
      }
      if (!channel.write_all(out)) break;
      bool written = true;
      // With filler_bytes 10, piece_bytes 4 and pause_ms 5: pause, 4 bytes, pause, 4, pause, 2. A
      // piece_bytes of 0 is raised to 1, and a pause cut short by stopping ends the filler.
      for (std::size_t left = response.filler_bytes; left > 0 && written;) {
        if (response.pause_ms > 0 && !pause(response.pause_ms)) written = false;
        const std::size_t piece = std::min(left, std::max<std::size_t>(response.piece_bytes, 1));
        written = written && channel.write_all(std::string(piece, 'x'));
        if (written) filler_sent_ += piece;
        left -= piece;
      }
      if (!written) break;
      // A stall keeps the connection open, silent, until destruction.
      if (response.after == After::kStall) {
        pause(INT_MAX);
        break;
      }
      if (response.after == After::kReset) {
        // A reset makes the client's kernel drop what it holds unread, so the client gets a
        // moment to take in what was sent: the break comes mid-body, not before it.
        pause(250);
        channel.abort();
        break;
      }
      // The connection stays open only for kKeepOpen when the client sent no "Connection: close".
      keep_open =
          response.after == After::kKeepOpen && !same_name(request.header("Connection"), "close");
    }
  }
  // The channel was destroyed with the block above, so the TLS goodbye goes out before close. The
  // fd leaves open_fds_ under the lock, so the destructor never shuts a closed or reused number.
  std::lock_guard<std::mutex> guard(mutex_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

// Sets the ceiling for this object's life; the destructor sets it to 0.
TimeOutCeiling::TimeOutCeiling(long ms) { platform::curl::set_time_out_ceiling(ms); }

TimeOutCeiling::~TimeOutCeiling() { platform::curl::set_time_out_ceiling(0); }

}  // namespace quillax::testing
