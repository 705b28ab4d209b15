// The code-page conversions on text they cannot convert against Chinese text they can,
// measured in the same run, 4 MiB each:
//  - UTF-16 to GBK: characters without a GBK form (U+FFFD, Hangul, emoji, lone surrogates,
//    private-use characters past the GBK ones) against Chinese characters;
//  - UTF-8 to local text, as the announcement is read: bytes no code page can read against
//    Chinese in UTF-8;
//  - GBK to UTF-16: stray bytes against Chinese in GBK.
// Each ratio is the unconvertible time divided by the Chinese time: 3.0 or less meets the
// target (the conversion stays linear whatever it is given).
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "http/encodings.h"
#include "platform/codepage.h"
#include "ratio_reporter.h"

namespace {

using quillax::platform::kGbkCodePage;
using quillax::platform::kUtf8CodePage;

constexpr std::size_t kBytes = 4u << 20;

const std::u16string& chinese_wide() {
  static const std::u16string text = [] {
    const std::u16string words = u"号码卡套餐流量通话全国通用月租低资费靓号移动联通电信上架产品";
    std::u16string out;
    while (out.size() * 2 < kBytes) out += words;
    out.resize(kBytes / 2);
    return out;
  }();
  return text;
}

const std::u16string& unconvertible_wide() {
  static const std::u16string text = [] {
    const std::u16string cycle = std::u16string(u"\uFFFD\uAC00\uD55C\U0001F600\uE865") +
                                 std::u16string(1, u'\xD800') + u"\u0E01";
    std::u16string out;
    while (out.size() * 2 < kBytes) out += cycle;
    out.resize(kBytes / 2);
    return out;
  }();
  return text;
}

const std::string& chinese_utf8() {
  static const std::string text = [] {
    std::string out = quillax::platform::wide_to_multibyte(chinese_wide(), kUtf8CodePage);
    out.resize(kBytes - kBytes % 3);
    return out;
  }();
  return text;
}

const std::string& chinese_gbk() {
  static const std::string text =
      quillax::platform::wide_to_multibyte(chinese_wide(), kGbkCodePage);
  return text;
}

// Bytes that are neither UTF-8 nor GBK: 0xFF and lone lead bytes before ASCII.
const std::string& junk_bytes() {
  static const std::string text = [] {
    const std::string cycle = "\xFF\x81\"\xC0\xFE\r\x80\xF8";
    std::string out;
    while (out.size() < kBytes) out += cycle;
    out.resize(kBytes);
    return out;
  }();
  return text;
}

void wide_to_gbk(benchmark::State& state, const std::u16string* text) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillax::platform::wide_to_multibyte(*text, kGbkCodePage));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size() * 2));
}

void utf8_to_local(benchmark::State& state, const std::string* text) {
  for (auto _ : state) benchmark::DoNotOptimize(quillax::utf8_to_local(*text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

void gbk_to_wide(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillax::platform::multibyte_to_wide(*text, kGbkCodePage));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

BENCHMARK_CAPTURE(wide_to_gbk, Chinese, &chinese_wide())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wide_to_gbk, Unconvertible, &unconvertible_wide())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(utf8_to_local, Chinese, &chinese_utf8())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(utf8_to_local, Junk, &junk_bytes())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gbk_to_wide, Chinese, &chinese_gbk())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gbk_to_wide, Junk, &junk_bytes())->Unit(benchmark::kMillisecond);

void print_ratio(const quillax::bench::RatioReporter& reporter, const char* what,
                 const std::string& unconvertible, const std::string& chinese) {
  if (const auto r = reporter.ratio(unconvertible, chinese)) {
    std::printf("ratio %-44s %.2f  (unconvertible / Chinese, target <= 3.0)\n", what, *r);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  quillax::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratio(reporter, "4 MiB UTF-16 to GBK", "wide_to_gbk/Unconvertible", "wide_to_gbk/Chinese");
  print_ratio(reporter, "4 MiB UTF-8 to local text", "utf8_to_local/Junk", "utf8_to_local/Chinese");
  print_ratio(reporter, "4 MiB GBK to UTF-16", "gbk_to_wide/Junk", "gbk_to_wide/Chinese");
  benchmark::Shutdown();
  return 0;
}
