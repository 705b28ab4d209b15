// Peak memory of large marketplace answers, as a ratio to the answer's size: how far the peak
// resident memory rises above the idle footprint while the program takes one answer in. Every
// answer the program reads, each the way its command takes it in:
//  - a 64 MiB catalogue page (the largest answer accepted) loaded into the product list;
//  - a catalogue page and an order page whose title is 4 MiB of a character GBK lacks, or of
//    FF bytes (invalid in UTF-8 and in GBK), the first loaded into the list, the second
//    released;
//  - 64 MiB of bytes that are not JSON answering the login, the supplier list, a catalogue
//    page, an order page, a release and the shop, and a text whose one field is 4 MiB of FF
//    bytes for each; the announcement (read only to 64 KiB) as junk and as FF bytes.
// The goal is a rise under twice the answer's size; the first case is also taken step by step.
// Where the Qt list is built, each case also gives the longest delay of a call posted to the
// window's thread every 20 ms while the answer is taken in (the desktop's "still alive?" probe),
// against the same figure of the idle window measured first (goal: under 200 ms).
// The idle footprint is taken once the program is as it is idle after logging in: its window made
// (the list is the real one, Qt offscreen, where that backend is built), one small exchange done
// with each host and a first text read (the code page's tables). Each case runs in a program of
// its own (this one, started again once the loopback servers are up), which resets its peak before
// the exchange, so no case sees another's memory. A plain program: every figure needs a fresh
// process.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "form/main_window.h"
#include "http/encodings.h"
#include "http/fetch.h"
#include "json/json_document.h"
#include "market/hosts.h"
#include "market/marketplace.h"
#include "support/fake_ui.h"
#include "support/test_server.h"

#ifdef QUILLAX_QT_LIST
#include <QCoreApplication>
#include <QObject>

#include "platform/qt/qt_ui.h"
#endif

namespace quillax {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A field of /proc/self/status in KiB.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

// A product row as the marketplace writes it, Chinese as \u escapes.
std::string product_row(long id, const std::string& title) {
  return R"({"id":)" + std::to_string(id) + R"(,"title":")" + title +
         R"(","image1":"https:\/\/img.example.invalid\/cards\/)" + std::to_string(id) +
         R"(.png","expect_income":"45.00","added":null})";
}

std::string catalogue(const std::string& rows) {
  return R"({"msg":{"code":0,"info":"success"},"data":{"current_page":1,"data":[)" + rows +
         R"(],"last_page":1,"per_page":20,"total":1}})";
}

// Products with ordinary titles until the answer is just under `size`.
std::string big_catalogue(std::size_t size) {
  const std::string title = R"(\u5e7f\u4e1c\u79fb\u52a8 138****2233 \u6d41\u91cf\u738b\u5361)";
  std::string rows;
  rows.reserve(size);
  for (long id = 310001; rows.size() + 400 < size; ++id) {
    if (id != 310001) rows += ',';
    rows += product_row(id, title);
  }
  return catalogue(rows);
}

std::string emoji_title(std::size_t size) {
  std::string title;
  title.reserve(size);
  while (title.size() + 12 <= size) title += R"(\ud83d\ude00)";
  return title;
}

std::string order_page(const std::string& title) {
  return R"({"msg":{"code":0},"data":{"id":91,"title":")" + title +
         R"(","selling_point":["a","b"],"commission_rule":{"type":1},"is_need_photo":0,)"
         R"("description":"d","image1":"https:\/\/img\/1.png","fetch_code":"F1","status":"1",)"
         R"("fetch_code2":null,"expect_income":45.5}})";
}

// Bytes that are not JSON: a fixed pseudo-random sequence of every byte value but zero (a zero
// byte would end the text at once).
std::string junk(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(1 + (state >> 24) % 255);
  }
  return bytes;
}

// `size` bytes of 0xFF: no character in UTF-8 or in GBK.
std::string ff_bytes(std::size_t size) { return std::string(size, '\xFF'); }

// The argument that makes this program run one case and report it (see measure).
constexpr const char* kRunCase = "--run-case";

struct Case {
  const char* name;
  // The request path whose answer this is; every other request has a small ordinary answer.
  const char* path;
  // Made only when the case is run: the answers of cases not run are never held.
  std::function<std::string()> answer;
  // What the program does with it, in the child.
  std::function<void()> take_in;
};

// The window, made before the idle footprint is taken: its making is no part of
// any answer.
struct Shown {
  std::unique_ptr<platform::Ui> ui;
  std::unique_ptr<MainWindow> window;
};
Shown& shown() {
  static Shown one;
  return one;
}

void make_window() {
#ifdef QUILLAX_QT_LIST
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "answer_memory_bench";
  static char* argv[] = {name, nullptr};
  shown().ui = platform::make_qt_ui(argc, argv);
#else
  shown().ui = std::make_unique<testing::FakeUi>();
#endif
  shown().window = std::make_unique<MainWindow>(*shown().ui);
  shown().window->create();
  // Shown, as the seller's window is: the list paints the rows it is given.
  shown().window->show();
  shown().window->process_events();
}

// Runs `work` on the window's thread while another thread posts a call there every 20 ms; the
// longest delay of one in microseconds (-1 without the Qt list, or when none was answered).
long probed(const std::function<void()>& work) {
#ifdef QUILLAX_QT_LIST
  QObject context;
  std::atomic<long> longest{-1};
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const auto posted = std::chrono::steady_clock::now();
      QMetaObject::invokeMethod(
          &context,
          [&longest, posted] {
            const long us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now() - posted)
                                                  .count());
            longest = std::max(longest.load(), us);
          },
          Qt::QueuedConnection);
    }
  });
  work();
  stop = true;
  poster.join();
  // Calls still queued: their delay counts too.
  QCoreApplication::processEvents();
  return longest;
#else
  work();
  return -1;
#endif
}

// Runs case `c` in this process, a fresh one (see measure), and writes its figures to `fd`: the
// rise of the peak above the idle footprint in KiB, what the first exchange and texts cost before
// that, and the longest delay of the window's probe in microseconds (-1 without the Qt list).
[[noreturn]] void run_case(const Case& c, int fd) {
  // The program is idle once logged in: its first exchange has set up what every exchange
  // shares (the transfer library, its thread), and its first texts the code page's tables
  // (its window's captions do), none of which an answer's size changes.
  make_window();
  const long started = status_kib("VmRSS");
  Text jar = "sid=1";
  wininet_fetch(market_url("/api/plan-market/warm-up"), {.request_cookies = &jar});
  // The announcement's host too: a connection to a second host has its own cost.
  wininet_fetch("http://" + notice_host() + "/warm-up", {});
  JsonDocument first;
  first.keep_every_character();
  first.load(R"({"msg":{"info":"\u767b\u5f55\u6210\u529f \ud83d\ude00"}})");
  if (first.get_text("msg.info").empty()) std::fprintf(stderr, "  (no first text)\n");
  first.destroy();
  // And one the other way, as the login's code is read: "?" for a character GBK lacks. Then a
  // number other than 0, as the supplier list's shop ids are: its first writing touches the
  // number formatter's tables.
  JsonDocument plain;
  plain.load(R"({"msg":{"code":0},"data":{"data":[{"shop_id":10231}]}})");
  if (plain.get_json("msg.code").empty()) std::fprintf(stderr, "  (no first code)\n");
  if (plain.get_json("data.data[0]['shop_id']") != "10231")
    std::fprintf(stderr, "  (no first shop id)\n");
  plain.destroy();
  // The probe itself, once: its thread's first allocations are no part of any answer.
  probed([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  // The peak starts again from here. Written before the idle figure is taken, and not through a
  // file stream, whose first use would count against the answer.
  const int clear = open("/proc/self/clear_refs", O_WRONLY);
  if (clear < 0 || write(clear, "5", 1) != 1) std::fprintf(stderr, "  (the peak was not reset)\n");
  if (clear >= 0) close(clear);
  const long idle = status_kib("VmRSS");
  const long delay_us = probed(c.take_in);
  const long figures[3] = {status_kib("VmHWM") - idle, idle - started, delay_us};
  const bool written = write(fd, figures, sizeof figures) == sizeof figures;
  _exit(written ? 0 : 1);
}

// The rise of the peak above the idle footprint for case `index`, in KiB; -1 on failure. With the
// Qt list, `delay_ms` receives the longest delay of the posted probe meanwhile. The case runs in
// a program of its own (this one, started again): a forked child would share the memory this
// process freed, and take it again without its resident figure growing.
long measure(std::size_t index, const testing::TestServer& server,
             const testing::TestServer& notices, double* delay_ms) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const std::string notice_host = "127.0.0.1:" + std::to_string(notices.port());
    setenv("QUILLAX_MARKET_HOST", host.c_str(), 1);
    setenv("QUILLAX_NOTICE_HOST", notice_host.c_str(), 1);
    const std::string which = std::to_string(index);
    const std::string out = std::to_string(fds[1]);
    execl("/proc/self/exe", "answer_memory_bench", kRunCase, which.c_str(), out.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  long figures[3] = {-1, -1, -1};
  if (read(fds[0], figures, sizeof figures) != sizeof figures) figures[0] = -1;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (figures[0] >= 0) {
    std::printf("    (the first exchange and texts, before: %+.1f MiB, not counted)\n",
                figures[1] / 1024.0);
  }
  if (delay_ms != nullptr) *delay_ms = figures[2] >= 0 ? figures[2] / 1000.0 : -1;
  return figures[0];
}

void load_list() {
  const long idle = status_kib("VmRSS");
  MainWindow& window = *shown().window;
  Text jar = "sid=1";
  load_products(window, jar, "10231");
  if (window.list_row_count() == 0) std::fprintf(stderr, "  (no rows were loaded)\n");
  // What stays once the page is gone: the list's own rows (freed memory handed back first).
  malloc_trim(0);
  std::printf("    %d rows in the list, which holds %+.1f MiB once the page is gone\n",
              window.list_row_count(), (status_kib("VmRSS") - idle) / 1024.0);
  std::fflush(stdout);
}

// The catalogue page's way into the document, step by step as load_products takes it, then
// every row read the way the list is filled: where the peak rises.
void stages() {
  const long idle = status_kib("VmRSS");
  const auto step = [idle](const char* what) {
    std::printf("    %-40s resident %+7.1f MiB  peak %+7.1f MiB\n", what,
                (status_kib("VmRSS") - idle) / 1024.0, (status_kib("VmHWM") - idle) / 1024.0);
  };
  Text jar = "sid=1";
  Bytes answer = wininet_fetch(market_url("/api/plan-market/supplier/products?page=1"),
                               {.request_cookies = &jar});
  step("fetched (the body bytes)");
  cut_at_zero(answer);
  unescape_response_bytes(answer);
  step("escapes resolved in place");
  JsonDocument doc;
  doc.load_taking(std::move(answer));
  step("loaded into the document");
  const int n = doc.count("data.data");
  std::size_t read = 0;
  for (int k = 0; k < n; ++k) {
    const Text product = "data.data[" + std::to_string(k) + "]";
    read += doc.child_document(product + ".id").to_json().size() +
            doc.get_text(product + ".title").size() +
            doc.child_document(product + ".added").to_json().size();
  }
  step("every row read (nothing kept)");
  if (read == 0) std::fprintf(stderr, "  (no rows were read)\n");
  std::fflush(stdout);
}

void release() {
  Text jar = "sid=1";
  release_product(jar, "91");
}

void log_in() {
  if (login_shop("demo", "demo123").code == "0") std::fprintf(stderr, "  (a login went through)\n");
}

void suppliers() {
  Text jar = "sid=1";
  load_suppliers(*shown().window, jar);
}

void shop() {
  Text jar = "sid=1";
  fetch_shop_info(jar);
}

void announcement() { show_announcement(*shown().window); }

// The small answers of every other request.
testing::CannedResponse ordinary(const std::string& target) {
  const auto json = [](std::string body) {
    return testing::CannedResponse{200, {{"Content-Type", "application/json"}}, std::move(body)};
  };
  if (target.find("/login") != std::string::npos) {
    return json(R"({"msg":{"code":1,"info":"no"},"data":{}})");
  }
  if (target.find("/supplier/list") != std::string::npos) {
    return json(R"({"msg":{"code":0},"data":{"data":[{"name":"a","shop_id":1}]}})");
  }
  if (target.find("/supplier/products") != std::string::npos) {
    return json(catalogue(product_row(1, "a")));
  }
  if (target.find("/release") != std::string::npos) return json(R"({"data":{"id":700001}})");
  if (target.find("/order-page") != std::string::npos) return json(order_page("a"));
  if (target.find("/qlxnotice.txt") != std::string::npos) return json(R"({"code":404})");
  return json(R"({"msg":{"code":0},"data":{}})");
}

}  // namespace
}  // namespace quillax

// An argument picks the cases whose name holds it.
int main(int argc, char** argv) {
  using namespace quillax;
  const std::string only = argc > 1 ? argv[1] : "";
  constexpr const char* kLogin = "/shop/login";
  constexpr const char* kSuppliers = "/supplier/list";
  constexpr const char* kCatalogue = "/supplier/products";
  constexpr const char* kOrderPage = "/order-page?";
  constexpr const char* kRelease = "/order-page/release";
  constexpr const char* kShop = "/user/shop";
  constexpr const char* kNotice = "/qlxnotice.txt";
  const std::size_t cap = 64 * kMiB - 4096;  // the largest body read, with room for headers
  const auto big = [cap] { return big_catalogue(cap); };
  const auto title = [] { return emoji_title(4 * kMiB); };
  const auto ff = [] { return ff_bytes(4 * kMiB); };
  const auto junk_cap = [cap] { return junk(cap); };
  const Case cases[] = {
      {"idle window (the baseline of the probe)", "/none", nullptr,
       [] {
         const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
         while (std::chrono::steady_clock::now() < until) shown().window->process_events();
       }},
      {"64 MiB catalogue page, step by step", kCatalogue, big, stages},
      {"64 MiB catalogue page into the list", kCatalogue, big, load_list},
      {"catalogue page, 4 MiB title of a character GBK lacks", kCatalogue,
       [&] { return catalogue(product_row(1, title())); }, load_list},
      {"catalogue page, 4 MiB title of FF bytes", kCatalogue,
       [&] { return catalogue(product_row(1, ff())); }, load_list},
      {"catalogue page, 64 MiB not JSON", kCatalogue, junk_cap, load_list},
      {"order page, 4 MiB title of a character GBK lacks, released", kOrderPage,
       [&] { return order_page(title()); }, release},
      {"order page, 4 MiB title of FF bytes, released", kOrderPage,
       [&] { return order_page(ff()); }, release},
      {"order page, 64 MiB not JSON", kOrderPage, junk_cap, release},
      {"release answer, 64 MiB not JSON", kRelease, junk_cap, release},
      {"release answer, 4 MiB msg.info of FF bytes", kRelease,
       [&] { return R"({"msg":{"code":1,"info":")" + ff() + R"("},"data":{"id":null}})"; },
       release},
      {"login answer, 64 MiB not JSON", kLogin, junk_cap, log_in},
      {"login answer, 4 MiB msg.info of FF bytes", kLogin,
       [&] { return R"({"msg":{"code":1,"info":")" + ff() + R"("}})"; }, log_in},
      {"supplier list, 64 MiB not JSON", kSuppliers, junk_cap, suppliers},
      {"supplier list, 4 MiB name of FF bytes", kSuppliers,
       [&] { return R"({"data":{"data":[{"name":")" + ff() + R"(","shop_id":7}]}})"; }, suppliers},
      {"shop answer, 64 MiB not JSON", kShop, junk_cap, shop},
      {"shop answer, 4 MiB shop_name of FF bytes", kShop,
       [&] { return R"({"msg":{"code":0},"data":{"shop_id":"5","shop_name":")" + ff() + R"("}})"; },
       shop},
      {"announcement, 64 KiB not JSON", kNotice, [] { return junk(kMaxAnnouncementBytes); },
       announcement},
      {"announcement, 64 KiB title of FF bytes", kNotice,
       [] { return R"({"code":404,"title":")" + ff_bytes(kMaxAnnouncementBytes - 40) + R"("})"; },
       announcement},
  };
  if (argc == 4 && std::string(argv[1]) == kRunCase) {
    const std::size_t index = std::stoul(argv[2]);
    if (index >= std::size(cases)) return 2;
    run_case(cases[index], std::atoi(argv[3]));
  }
  int failed = 0;
  double idle_delay = -1;
  std::printf("peak resident memory above the idle footprint, as a multiple of the answer\n");
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    if (c.answer && std::string(c.name).find(only) == std::string::npos) continue;
    const std::string answer = c.answer ? c.answer() : std::string();
    const auto answering = [&c, &answer](const testing::RecordedRequest& request) {
      const std::string target(request.target());
      if (target.find(c.path) != std::string::npos) {
        return testing::CannedResponse{200, {{"Content-Type", "application/json"}}, answer};
      }
      return ordinary(target);
    };
    testing::TestServer server(answering);
    // The announcement comes over plain HTTP from a host of its own.
    testing::TestServer notices(answering, testing::Trust::kPlainHttp);
    std::printf("%s\n", c.name);
    std::fflush(stdout);
    double delay_ms = -1;
    const long rise_kib = measure(index, server, notices, &delay_ms);
    if (rise_kib < 0) {
      std::printf("    failed\n");
      ++failed;
      continue;
    }
    if (answer.empty()) {
      idle_delay = delay_ms;
    } else {
      const double ratio =
          static_cast<double>(rise_kib) * 1024 / static_cast<double>(answer.size());
      std::printf("    answer %.2f MiB, peak rise %.1f MiB: ratio %.2f (goal: below 2)\n",
                  static_cast<double>(answer.size()) / kMiB, rise_kib / 1024.0, ratio);
    }
    if (delay_ms >= 0) {
      std::printf(
          "    longest delay of the window's probe %.1f ms, ratio to idle %.1f "
          "(goal: below 200 ms)\n",
          delay_ms, idle_delay > 0 ? delay_ms / idle_delay : 0.0);
    }
    std::fflush(stdout);
  }
  return failed == 0 ? 0 : 1;
}
