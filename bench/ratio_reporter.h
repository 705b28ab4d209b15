// A console reporter that remembers each benchmark's CPU time per iteration, so that a
// benchmark program can print ratios between benchmarks of the same run at the end.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace quillax::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Time of `numerator` divided by time of `denominator`; nullopt when either did not run.
  std::optional<double> ratio(const std::string& numerator, const std::string& denominator) const {
    const auto a = seconds_.find(numerator);
    const auto b = seconds_.find(denominator);
    if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) return std::nullopt;
    return a->second / b->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace quillax::bench
