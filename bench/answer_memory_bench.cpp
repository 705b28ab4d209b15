// Peak memory of large marketplace answers, as a ratio to the answer's size: how far the peak
// resident memory rises above the idle footprint while the program takes one answer in.
//  - a 64 MiB catalogue page (the largest answer accepted) loaded into the product list;
//  - a catalogue page and an order page whose title is 4 MiB of a character GBK lacks, the
//    first loaded into the list, the second released.
// The goal is a rise under twice the answer's size; the first case is also taken step by step.
// The idle footprint is taken once the program is as it is idle after logging in: its window made
// (the list is the real one, Qt offscreen, where that backend is built), one small exchange done
// and a first text read (the code page's tables). Each case runs in a child process of its own
// (forked once the loopback server is up), which resets its peak before the exchange, so no case
// sees another's memory. A plain program: every figure needs a fresh process.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/wait.h>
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

struct Case {
  const char* name;
  std::string answer;
  // What the program does with it, in the child.
  std::function<void()> take_in;
  bool needs_window = false;
};

// The window of a list case, made before the idle footprint is taken: its making is no part of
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
  shown().window->process_events();
}

// The rise of the peak above the idle footprint in the child, in KiB; -1 on failure.
long measure(const Case& c, const testing::TestServer& server) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    setenv("QUILLAX_MARKET_HOST", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
    // The program is idle once logged in: its first exchange has set up what every exchange
    // shares (the transfer library, its thread), and its first texts the code page's tables
    // (its window's captions do), none of which an answer's size changes.
    if (c.needs_window) make_window();
    const long started = status_kib("VmRSS");
    Text jar = "sid=1";
    wininet_fetch(market_url("/api/plan-market/user/shop"), {.request_cookies = &jar});
    JsonDocument first;
    first.keep_every_character();
    first.load(R"({"msg":{"info":"\u767b\u5f55\u6210\u529f \ud83d\ude00"}})");
    if (first.get_text("msg.info").empty()) std::fprintf(stderr, "  (no first text)\n");
    first.destroy();
    const long idle = status_kib("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    c.take_in();
    const long figures[2] = {status_kib("VmHWM") - idle, idle - started};
    const bool written = write(fds[1], figures, sizeof figures) == sizeof figures;
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  long figures[2] = {-1, -1};
  if (read(fds[0], figures, sizeof figures) != sizeof figures) figures[0] = -1;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (figures[0] >= 0) {
    std::printf("    (the first exchange and texts, before: %+.1f MiB, not counted)\n",
                figures[1] / 1024.0);
  }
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
  if (release_product(jar, "91").empty()) std::fprintf(stderr, "  (the release failed)\n");
}

}  // namespace
}  // namespace quillax

int main() {
  using namespace quillax;
  const std::string big = big_catalogue(64 * kMiB - 4096);
  const std::string title = emoji_title(4 * kMiB);
  const Case cases[] = {
      {"64 MiB catalogue page, step by step", big, stages},
      {"64 MiB catalogue page into the list", big, load_list, true},
      {"catalogue page, 4 MiB title of a character GBK lacks", catalogue(product_row(1, title)),
       load_list, true},
      {"order page, 4 MiB title of a character GBK lacks, released", order_page(title), release},
  };
  int failed = 0;
  std::printf("peak resident memory above the idle footprint, as a multiple of the answer\n");
  for (const Case& c : cases) {
    testing::TestServer server([&c](const testing::RecordedRequest& request) {
      if (request.target().find("/user/shop") != std::string::npos) {
        return testing::CannedResponse{200, {}, R"({"msg":{"code":0},"data":{}})"};
      }
      if (request.target().find("/release") != std::string::npos) {
        return testing::CannedResponse{200, {}, R"({"data":{"id":700001}})"};
      }
      return testing::CannedResponse{200, {{"Content-Type", "application/json"}}, c.answer};
    });
    std::printf("%s\n", c.name);
    std::fflush(stdout);
    const long rise_kib = measure(c, server);
    if (rise_kib < 0) {
      std::printf("    failed\n");
      ++failed;
      continue;
    }
    const double ratio =
        static_cast<double>(rise_kib) * 1024 / static_cast<double>(c.answer.size());
    std::printf("    answer %.2f MiB, peak rise %.1f MiB: ratio %.2f (goal: below 2)\n",
                static_cast<double>(c.answer.size()) / kMiB, rise_kib / 1024.0, ratio);
  }
  return failed == 0 ? 0 : 1;
}
