// What the release record and the diagnostics log cost: one record line and one log line
// appended to real files (target: under 1 ms each), and a 47-product release walk against a
// server 50 ms away, with the record and the log against the same walk without them (target:
// not measurably slower, a ratio near 1.00).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "app/journal.h"
#include "form/main_window.h"
#include "journal/log.h"
#include "journal/record.h"
#include "market/marketplace.h"
#include "platform/codepage.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "support/fake_ui.h"
#include "support/test_server.h"

namespace quillax {
namespace {

namespace fs = std::filesystem;

constexpr int kProducts = 47;
constexpr auto kRoundTrip = std::chrono::milliseconds(50);

// A scratch folder for the data and state folders, removed at the end.
const fs::path& scratch() {
  static const fs::path folder = [] {
    fs::path made = fs::temp_directory_path() / ("quillax-bench-" + std::to_string(::getpid()));
    fs::create_directories(made);
    ::setenv("XDG_DATA_HOME", (made / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (made / "state").c_str(), 1);
    return made;
  }();
  return folder;
}

void BM_RecordLine(benchmark::State& state) {
  scratch();
  journal::ReleaseRecordFile records(platform::system_files());
  journal::ReleaseRecord record;
  record.time = platform::system_files().now();
  record.account = "demo";
  record.supplier_name = "星河号卡";
  record.supplier_id = "10231";
  record.order_page_id = "500123";
  record.title = "移动号卡 39元套餐，\"全国通用\" 流量100G";
  record.released = true;
  record.new_id = "900456";
  for (auto _ : state) {
    if (!records.append(record)) state.SkipWithError("append failed");
  }
}

void BM_LogLine(benchmark::State& state) {
  scratch();
  journal::DiagnosticsLog log(platform::system_files());
  const std::string line =
      "exchange winhttp_fetch POST market.example.com:443 /api/plan-market/order-page/release "
      "status 200 sent 812 received 233 51 ms reused";
  for (auto _ : state) {
    if (!log.write(line)) state.SkipWithError("write failed");
  }
}

// An order page and a release answer in one: every exchange of the walk gets a data.id.
testing::CannedResponse answer_later(const testing::RecordedRequest&) {
  std::this_thread::sleep_for(kRoundTrip);
  return testing::CannedResponse{
      200,
      {{"Content-Type", "application/json"}},
      R"({"msg":{"code":0,"info":"ok"},"data":{"id":77,"title":"t","status":1}})"};
}

// Wall time of the walks measured, without and with the record and the log.
double& walk_seconds(bool with_journal) {
  static double seconds[2] = {0, 0};
  return seconds[with_journal ? 1 : 0];
}
int& walks(bool with_journal) {
  static int count[2] = {0, 0};
  return count[with_journal ? 1 : 0];
}

void walk(benchmark::State& state, bool with_journal) {
  scratch();
  platform::set_local_code_page(platform::kGbkCodePage);
  testing::TestServer server(answer_later);
  ::setenv("QUILLAX_MARKET_HOST", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
  Journal journal(platform::system_files());
  if (with_journal) {
    journal.open();
  } else {
    platform::set_diagnostic_sink([](std::string_view) {});  // no log at all, as before
  }
  testing::FakeUi ui;
  MainWindow window(ui);
  window.create();
  window.combo_add(gbk("星河号卡"), 10231);
  window.combo_select(0);
  Text jar = "sid=1";
  const ReleaseObserver observer = with_journal ? journal.observer(window, false) : nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    window.list_clear();
    for (int i = 0; i < kProducts; ++i) {
      const int row = window.list_add_row();
      window.list_set_value(row, 500000 + i);
      window.list_set_cell(row, 1, gbk("移动号卡 39元套餐"));
      window.list_set_cell(row, 2, "null");
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const WalkCounts counts = release_rows(window, jar, observer);
    walk_seconds(with_journal) +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++walks(with_journal);
    if (counts.released != kProducts) state.SkipWithError("not every product was released");
  }
  platform::set_diagnostic_sink({});
}

void BM_Walk_Bare(benchmark::State& state) { walk(state, false); }
void BM_Walk_WithRecordAndLog(benchmark::State& state) { walk(state, true); }

BENCHMARK(BM_RecordLine)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LogLine)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Walk_Bare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Walk_WithRecordAndLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quillax

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using quillax::walk_seconds;
  using quillax::walks;
  if (walks(false) > 0 && walks(true) > 0) {
    const double bare = walk_seconds(false) / walks(false);
    const double kept = walk_seconds(true) / walks(true);
    std::printf(
        "47-product walk at 50 ms round trip: %.0f ms without the record and the log, "
        "%.0f ms with them, ratio %.3f (target: not measurably slower, ~1.00)\n",
        1000 * bare, 1000 * kept, kept / bare);
  }
  std::printf(
      "one record line and one log line: see BM_RecordLine and BM_LogLine "
      "(target: under 1000 us each)\n");
  std::filesystem::remove_all(quillax::scratch());
  return 0;
}
