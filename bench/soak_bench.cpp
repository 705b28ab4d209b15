// A thousand timed runs of 时钟1 in one process, unattended, against the demo marketplace on
// 127.0.0.1 with one answer in ten failing (reset mid-body, closed unanswered, 503, not JSON;
// seeded, so every run of the benchmark meets the same faults) and a new product in the
// catalogue before each run (the soak of tests/support, shared with its test):
//  - resident memory, descriptors and threads at run 100 and run 1000, and the growth between
//    them (goals: under 1 MiB, no descriptor);
//  - the releases the marketplace saw against the walks' own counts, and the products released
//    more than once (goal: none);
//  - the wall time per run, against the same soak without faults measured in the same run.
// A plain program: one soak is one long measurement.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "support/soak.h"

namespace {

using quillax::testing::ProcessFigures;
using quillax::testing::SoakOptions;
using quillax::testing::SoakResult;

constexpr int kRuns = 1000;
constexpr int kEarly = 100;
constexpr unsigned long long kSeed = 20261213;

double mib(long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double mean(const std::vector<double>& values) {
  return values.empty() ? 0
                        : std::accumulate(values.begin(), values.end(), 0.0) /
                              static_cast<double>(values.size());
}

}  // namespace

int main() {
  SoakOptions options;
  options.runs = kRuns;
  options.faults = {0.1, kSeed};
  options.checkpoints = {kEarly, kRuns};
  const SoakResult soak = run_soak(options);
  if (!soak.error.empty()) {
    std::fprintf(stderr, "soak failed: %s\n", soak.error.c_str());
    return 1;
  }
  SoakOptions clean;
  clean.runs = kRuns;
  clean.checkpoints = {kEarly, kRuns};
  const SoakResult baseline = run_soak(clean);
  if (!baseline.error.empty()) {
    std::fprintf(stderr, "soak without faults failed: %s\n", baseline.error.c_str());
    return 1;
  }

  std::printf(
      "%d timed runs in one process, demo marketplace on 127.0.0.1, 10%% of answers faulty "
      "(seed %llu), a new product before each run; the baseline: the same without faults\n",
      kRuns, kSeed);
  const ProcessFigures& early = soak.figures.at(kEarly);
  const ProcessFigures& late = soak.figures.at(kRuns);
  const ProcessFigures& clean_early = baseline.figures.at(kEarly);
  const ProcessFigures& clean_late = baseline.figures.at(kRuns);
  std::printf("%-28s %12s %12s %12s %12s\n", "", "run 100", "run 1000", "growth", "baseline's");
  const auto memory = [](const char* what, long long ProcessFigures::*field, const auto& a,
                         const auto& b, const auto& clean_a, const auto& clean_b,
                         const char* goal) {
    std::printf("%-28s %8.2f MiB %8.2f MiB %+8.3f MiB %+8.3f MiB%s\n", what, mib(a.*field),
                mib(b.*field), mib(b.*field - a.*field), mib(clean_b.*field - clean_a.*field),
                goal);
  };
  memory("  resident memory", &ProcessFigures::resident_bytes, early, late, clean_early, clean_late,
         " (goal < 1 MiB)");
  memory("  heap in use", &ProcessFigures::heap_bytes, early, late, clean_early, clean_late, "");
  const auto count = [](const char* what, int a, int b, int clean_a, int clean_b,
                        const char* goal) {
    std::printf("%-28s %12d %12d %+12d %+12d%s\n", what, a, b, b - a, clean_b - clean_a, goal);
  };
  count("  descriptors", early.descriptors, late.descriptors, clean_early.descriptors,
        clean_late.descriptors, " (goal 0)");
  count("    besides the market link", early.descriptors_besides_market(),
        late.descriptors_besides_market(), clean_early.descriptors_besides_market(),
        clean_late.descriptors_besides_market(), " (goal 0)");
  count("  threads", early.threads, late.threads, clean_early.threads, clean_late.threads, "");
  const double heap_growth = static_cast<double>(late.heap_bytes - early.heap_bytes);
  const double clean_heap_growth =
      static_cast<double>(clean_late.heap_bytes - clean_early.heap_bytes);
  std::printf(
      "  heap growth a run %.0f B, the baseline's %.0f B, ratio %.2f (both hold the\n"
      "  marketplace's two counters a product: the soak's own bookkeeping)\n",
      heap_growth / (kRuns - kEarly), clean_heap_growth / (kRuns - kEarly),
      clean_heap_growth > 0 ? heap_growth / clean_heap_growth : 0.0);

  long long accepted = 0;
  for (const auto& [product, times] : soak.releases_by_product) accepted += times;
  std::printf(
      "releases, as the marketplace saw them: %lld requests, %lld accepted, of %zu "
      "products that needed one\n",
      soak.release_requests, accepted, soak.to_release.size());
  std::printf("  products released twice: %d (goal 0); most requests for one product: %d\n",
              soak.released_twice(), soak.most_requests_for_one_product);
  std::printf(
      "  the walks: %lld released, %lld failed (%lld record lines); %lld releases whose "
      "answer a fault lost\n",
      soak.released, soak.failed, soak.record_lines, accepted - soak.released);
  std::printf("  not in the shop after one more run without faults: %zu (goal 0)\n",
              soak.left_unreleased.size());
  std::printf("  faults: %d (reset mid-body %d, closed unanswered %d, 503 %d, not JSON %d)\n",
              soak.faults.total(), soak.faults.reset_mid_body, soak.faults.close_unanswered,
              soak.faults.server_error, soak.faults.not_json);

  const double with_faults = mean(soak.run_ms);
  const double without = mean(baseline.run_ms);
  std::printf(
      "wall time per run: mean %.2f ms, median %.2f ms, 99th percentile %.2f ms, "
      "total %.1f s\n",
      with_faults, percentile(soak.run_ms, 0.5), percentile(soak.run_ms, 0.99),
      std::accumulate(soak.run_ms.begin(), soak.run_ms.end(), 0.0) / 1000.0);
  std::printf("  baseline: mean %.2f ms, median %.2f ms; ratio of the means %.2f\n", without,
              percentile(baseline.run_ms, 0.5), without > 0 ? with_faults / without : 0.0);
  return 0;
}
