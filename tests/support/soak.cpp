/*
 * Runs the soak. It starts the in-process demo marketplace, points the program's host settings at
 * it and runs the program through run_program on a FakeUi. The FakeUi's on_run callback logs in,
 * arms the timer and then advances the virtual clock one timer period per run. Wrapped setup and
 * timer1 handlers keep the window and add each walk's counts to the result. Between runs the
 * marketplace gains products and withdraws old ones, and at checkpoints the process figures are
 * read from /proc/self. After run_program returns, the marketplace's counts and the record lines
 * are gathered and the scratch folder is removed.
 */
#include "support/soak.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "app/startup.h"
#include "form/main_window.h"
#include "platform/files.h"
#include "support/fake_ui.h"

namespace quillax::testing {
namespace {

namespace fs = std::filesystem;

// The system's files with the data and state folders in a scratch folder of the soak's.
class ScratchFolders : public platform::Files {
 public:
  explicit ScratchFolders(const fs::path& root) : root_(root) {}

  // Only the three folder names point into `root_`; every other call goes straight to the system's
  // files.
  std::string data_folder() override { return (root_ / "data" / "quillax").string(); }
  std::string state_folder() override { return (root_ / "state" / "quillax").string(); }
  std::string config_folder() override { return (root_ / "config" / "quillax").string(); }
  std::string join(std::string_view folder, std::string_view name) override {
    return system().join(folder, name);
  }
  platform::LocalTime now() override { return system().now(); }
  std::string system_name() override { return system().system_name(); }
  bool make_folders(const std::string& path, std::string& error) override {
    return system().make_folders(path, error);
  }
  long long file_size(const std::string& path) override { return system().file_size(path); }
  bool append(const std::string& path, std::string_view bytes, std::string& error) override {
    return system().append(path, bytes, error);
  }
  bool read_file(const std::string& path, std::string& bytes, std::string& error) override {
    return system().read_file(path, bytes, error);
  }
  bool write_file(const std::string& path, std::string_view bytes, std::string& error) override {
    return system().write_file(path, bytes, error);
  }
  bool remove_file(const std::string& path, std::string& error) override {
    return system().remove_file(path, error);
  }
  bool rename_replacing(const std::string& from, const std::string& to,
                        std::string& error) override {
    return system().rename_replacing(from, to, error);
  }

 private:
  static platform::Files& system() { return platform::system_files(); }
  fs::path root_;
};

fs::path make_scratch_folder() {
  std::string pattern = (fs::temp_directory_path() / "quillax-soak-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of `pattern` in place, so on success the string names the new
  // folder; an empty path tells run_soak to stop.
  return ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

// Lines of every record file under `folder`, less each file's header line.
long long record_lines(const fs::path& folder) {
  // A file with n newline characters counts n - 1 lines: a header and three records, each ending
  // in a newline, give 4 - 1 = 3. A file with no newline adds nothing, and a folder that cannot be
  // listed leaves the loop empty through `ec`.
  long long lines = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const auto n = std::count(text.begin(), text.end(), '\n');
    if (n > 0) lines += n - 1;
  }
  return lines;
}

// How many of this process's sockets are ends of a connection with `port` on 127.0.0.1: the
// client's (peer `port`) and the server's (local `port`, with a peer).
int market_sockets(int port) {
  // Each entry name in /proc/self/fd is a descriptor number. Non-IPv4 descriptors fail getsockname
  // or the family test, and listening or unconnected sockets fail getpeername, so only connected
  // ends count. A connection inside this process therefore counts twice, once on each end.
  int ends = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET) {
      continue;
    }
    length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    if (ntohs(local.sin_port) == port || ntohs(peer.sin_port) == port) ++ends;
  }
  return ends;
}

}  // namespace

ProcessFigures process_figures(int market_port) {
  ProcessFigures f;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    ++f.descriptors;
  }
  --f.descriptors;  // the one the listing itself held open
  f.market_sockets = market_sockets(market_port);
  f.heap_bytes = static_cast<long long>(::mallinfo2().uordblks);
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kB figure follows the 6-character tag: "VmRSS:   12345 kB" becomes 12345 * 1024 bytes,
    // since atoll skips the blanks and stops at " kB". "Threads:" is 8 characters.
    if (line.starts_with("VmRSS:")) f.resident_bytes = std::atoll(line.c_str() + 6) * 1024;
    if (line.starts_with("Threads:")) f.threads = std::atoi(line.c_str() + 8);
  }
  return f;
}

// Counts products, not surplus releases: a product accepted three times adds one.
int SoakResult::released_twice() const {
  return static_cast<int>(std::count_if(releases_by_product.begin(), releases_by_product.end(),
                                        [](const auto& entry) { return entry.second > 1; }));
}

SoakResult run_soak(const SoakOptions& options) {
  SoakResult result;
  demo::DemoOptions demo_options;
  demo_options.keep_requests = false;  // a thousand runs' requests would swamp the figures
  demo::DemoMarket market(demo_options);
  // Returns before any host setting is changed.
  if (!market.start()) {
    result.error = "the demo marketplace did not start: " + market.error();
    return result;
  }
  ::setenv("QUILLAX_MARKET_HOST", market.market_host().c_str(), 1);
  ::setenv("QUILLAX_NOTICE_HOST", market.notice_host().c_str(), 1);
  ::setenv("QUILLAX_CA_FILE", market.ca_file().c_str(), 1);
  // The host settings are already set here and stay set on this early return.
  const fs::path scratch = make_scratch_folder();
  if (scratch.empty()) {
    result.error = "no scratch folder";
    return result;
  }

  ScratchFolders files(scratch);
  Journal journal(files);
  journal.open();
  Handlers handlers = program_handlers(journal);
  handlers.announcement = {};  // see soak.h
  MainWindow* window = nullptr;
  // Runs the program's own setup first, then keeps the window's address; on_run reaches the window
  // only through this pointer.
  handlers.setup = [setup = handlers.setup, &window](MainWindow& w, ProcessState& state) {
    if (setup) setup(w, state);
    window = &w;
  };
  // Each tick adds one to runs plus the last walk's counts; run_once compares runs before and
  // after to know the tick happened.
  handlers.timer1 = [timer1 = handlers.timer1, &result](MainWindow& w, ProcessState& state) {
    timer1(w, state);
    ++result.runs;
    result.loaded += w.list_row_count();
    result.released += state.timed.last_walk.released;
    result.failed += state.timed.last_walk.failed;
  };

  FakeUi ui;
  ProcessState state;
  ui.on_run([&] {
    const auto id = [&](Control control) { return window->id(control); };
    window->set_text(Control::Edit1, demo::kDemoAccount);
    window->set_text(Control::Edit2, demo::kDemoPassword);
    ui.click(id(Control::Button1));
    // A negative selection means the login left no supplier chosen.
    if (window->combo_selection() < 0) {
      result.error = "the login gave no supplier";
      return;
    }
    const long long supplier = window->combo_value(window->combo_selection());
    window->set_text(Control::Edit3, "1");
    ui.click(id(Control::Button4));
    // A period of zero or less means the timer was not armed, so advancing the clock would not
    // tick it.
    const int period = window->timer_period();
    if (period <= 0) {
      result.error = "按钮4 did not arm 时钟1";
      return;
    }
    // The catalogue's size at the start is the size the withdrawals below bring it back to.
    const std::size_t size = market.catalogue(supplier).size();
    result.to_release = market.not_in_shop(supplier);
    // The soak's own bookkeeping takes its room now, not in the middle of the figures.
    result.to_release.reserve(
        result.to_release.size() +
        static_cast<std::size_t>(options.runs * options.new_products_per_run));
    result.run_ms.reserve(static_cast<std::size_t>(options.runs) + 1);
    market.set_faults(options.faults);

    // One period of the virtual clock is one tick: a run's pauses are far shorter than it.
    const auto run_once = [&] {
      const int before = result.runs;
      const auto start = std::chrono::steady_clock::now();
      // One period should give exactly one tick: with runs at 5 before, anything but 6 after makes
      // run_once report false.
      ui.advance(period);
      result.run_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      return result.runs == before + 1;
    };
    for (int run = 1; run <= options.runs; ++run) {
      for (int k = 0; k < options.new_products_per_run; ++k) {
        result.to_release.push_back(market.add_product(supplier));
      }
      // Sold out: the oldest products already in the shop leave the catalogue.
      const std::vector<long long> ids = market.catalogue(supplier);
      const std::vector<long long> open = market.not_in_shop(supplier);
      const std::set<long long> unreleased(open.begin(), open.end());
      // Walks the catalogue in catalogue()'s order, skips products still due a release and counts
      // only withdrawals that succeed. With a start size of 47 and one product added per run, the
      // count is 48 and one withdrawal brings it back to 47.
      std::size_t left = ids.size();
      for (const long long product : ids) {
        if (left <= size) break;
        if (unreleased.count(product) == 0 && market.withdraw_product(product)) --left;
      }
      if (!run_once()) {
        result.error = "时钟1 did not tick once in run " + std::to_string(run);
        return;
      }
      if (std::count(options.checkpoints.begin(), options.checkpoints.end(), run) != 0) {
        // A connection that a fault ended may still be closing on the server's side.
        for (int wait = 0; wait < 100; ++wait) {
          // Each connection has two ends here, so an odd count means one end is still closing;
          // after 100 waits of 10 ms, about a second, the figures are taken anyway.
          if (market_sockets(market.https_port()) % 2 == 0) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.figures[run] = process_figures(market.https_port());
      }
    }
    result.faults = market.fault_counts();
    // The last run goes without faults so it can release what faults left behind; run_once still
    // timed it, hence the pop below.
    market.set_faults({});
    if (!run_once()) result.error = "时钟1 did not tick once in the run without faults";
    result.run_ms.pop_back();  // not one of the soak's runs
    result.left_unreleased = market.not_in_shop(supplier);
  });
  run_program(ui, state, handlers);

  // Sums every product's release requests and keeps the largest single count.
  for (const auto& [product, requests] : market.release_requests_by_product()) {
    result.release_requests += requests;
    result.most_requests_for_one_product = std::max(result.most_requests_for_one_product, requests);
  }
  result.releases_by_product = market.releases_by_product();
  // Only the data folder holds the record files, so the log under state is not counted.
  result.record_lines = record_lines(scratch / "data");
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return result;
}

}  // namespace quillax::testing
