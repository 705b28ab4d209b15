// The release record and the diagnostics log over the in-memory files: CSV quoting, the month
// file with its byte-order mark and header, the formula guard, a folder that cannot be written,
// the log's line format and its rotation at the cap, and the times they write.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "journal/cause_text.h"
#include "journal/csv.h"
#include "journal/log.h"
#include "journal/record.h"
#include "journal/time_text.h"
#include "platform/files.h"
#include "support/diagnostic_lines.h"
#include "support/fake_files.h"

namespace quillax::journal {
namespace {

using testing::DiagnosticLines;
using testing::FakeFiles;

platform::LocalTime at(int year, int month, int day, int hour, int minute, int offset = 480) {
  platform::LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.utc_offset_minutes = offset;
  return t;
}

TEST(CsvLine, QuotesWhatNeedsItAndReadsBackTheSameFields) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain", {"a", "b"}, "a,b\r\n"},
      {"empty fields", {"", "", ""}, ",,\r\n"},
      {"comma", {"移动,39元"}, "\"移动,39元\"\r\n"},
      {"quotes doubled", {"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {"line breaks", {"a\r\nb", "c\nd"}, "\"a\r\nb\",\"c\nd\"\r\n"},
      {"edge spaces", {" x", "y "}, "\" x\",\"y \"\r\n"},
      {"only a quote", {"\""}, "\"\"\"\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = csv_line(c.fields);
    EXPECT_EQ(line, c.want);
    const auto records = parse_csv(line);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], c.fields);
  }
  // Several records, the last without its line end.
  EXPECT_EQ(parse_csv("a,\"b\r\nc\"\r\nd"),
            (std::vector<std::vector<std::string>>{{"a", "b\r\nc"}, {"d"}}));
}

TEST(Times, IsoWithOffsetAndLaterAcrossTheCalendar) {
  platform::LocalTime t = at(2026, 12, 31, 23, 59);
  t.second = 5;
  t.millisecond = 7;
  EXPECT_EQ(iso_time(t), "2026-12-31T23:59:05+08:00");
  EXPECT_EQ(iso_time(t, true), "2026-12-31T23:59:05.007+08:00");
  t.utc_offset_minutes = -210;
  EXPECT_EQ(iso_time(t), "2026-12-31T23:59:05-03:30");
  EXPECT_EQ(short_time(later(t, 90 * 60000)), "2027-01-01 01:29");
  EXPECT_EQ(short_time(later(at(2028, 2, 28, 12, 0), 24LL * 3600000)), "2028-02-29 12:00");
  EXPECT_EQ(short_time(later(at(2026, 3, 1, 0, 30), -60 * 60000)), "2026-02-28 23:30");
}

ReleaseRecord sample(const std::string& title) {
  ReleaseRecord record;
  record.time = at(2026, 12, 13, 11, 35);
  record.account = "demo";
  record.supplier_name = "星河号卡";
  record.supplier_id = "1001";
  record.order_page_id = "5001";
  record.title = title;
  record.released = true;
  record.new_id = "9001";
  return record;
}

// The system's local time east of UTC; ctest runs this binary with TZ=Asia/Shanghai (+08:00, no
// daylight time), which Wine takes for its time zone as well.
TEST(Times, TheSystemsZoneGivesTheRecordItsOffsetAndMonth) {
  // 2026-12-31T23:30:00.250Z: already January in Shanghai.
  const platform::LocalTime t = platform::local_time_at(1798759800250LL);
  ASSERT_EQ(t.utc_offset_minutes, 480) << "run under TZ=Asia/Shanghai, as ctest does";
  EXPECT_EQ(iso_time(t, true), "2027-01-01T07:30:00.250+08:00");
  EXPECT_EQ(month_file_name(t), "2027-01.csv");
  // A release at that moment goes into January's file.
  FakeFiles files;
  ReleaseRecordFile records(files);
  ReleaseRecord release = sample("x");
  release.time = t;
  ASSERT_TRUE(records.append(release));
  const std::string text = files.contents("/data/quillax/records/2027-01.csv");
  ASSERT_GT(text.size(), 3u) << "not in January's file";
  const auto rows = parse_csv(std::string_view(text).substr(3));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], "2027-01-01T07:30:00+08:00");

  // The files the program writes take their time from the same zone, now.
  const auto unix_ms = [] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
  };
  const long long before = unix_ms();
  const platform::LocalTime now = platform::system_files().now();
  const long long after = unix_ms();
  EXPECT_EQ(iso_time(now).substr(19), "+08:00");
  EXPECT_TRUE(short_time(now) == short_time(platform::local_time_at(before)) ||
              short_time(now) == short_time(platform::local_time_at(after)))
      << iso_time(now);
}

TEST(SellerCause, EveryCauseTheExchangesWriteHasItsChineseText) {
  struct Case {
    const char* cause;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"order page: HTTP status 503", "订单页读取失败 (HTTP 503)"},
      {"release: data.id is null, released again next time", "返回的 id 为空，下次再上架"},
      {"release: connection refused or unreachable", "上架请求失败 (连接被拒绝)"},
      {"catalogue: time-out while connecting", "产品列表读取失败 (等待超时)"},
      {"order page: time-out: nothing moved within the stall limit", "订单页读取失败 (等待超时)"},
      {"release: time-out of the whole exchange", "上架请求失败 (等待超时)"},
      {"order page: time-out", "订单页读取失败 (等待超时)"},
      {"catalogue: name not resolved", "产品列表读取失败 (域名无法解析)"},
      {"catalogue: connection broken", "产品列表读取失败 (连接中断)"},
      {"catalogue: certificate: unknown issuer", "产品列表读取失败 (证书不受信任)"},
      {"catalogue: certificate: name mismatch", "产品列表读取失败 (证书与域名不符)"},
      {"catalogue: certificate: expired or not yet valid",
       "产品列表读取失败 (证书已过期或尚未生效)"},
      {"catalogue: certificate: revoked", "产品列表读取失败 (证书已被吊销)"},
      {"catalogue: certificate: revocation check failed",
       "产品列表读取失败 (无法检查证书是否吊销)"},
      {"catalogue: certificate: path length constraint exceeded", "产品列表读取失败 (证书无效)"},
      {"catalogue: certificate or TLS failure", "产品列表读取失败 (证书无效)"},
      {"order page: size cap reached", "订单页读取失败 (返回内容过大)"},
      {"order page: body broke off", "订单页读取失败 (返回内容不完整)"},
      {"order page: no response", "订单页读取失败 (服务器没有响应)"},
      {"order page: too many redirects", "订单页读取失败 (重定向次数过多)"},
      {"order page: redirect not followed (to http, or a body to another origin over http)",
       "订单页读取失败 (不安全的重定向)"},
      {"release: given up: the window closed", "上架请求失败 (窗口已关闭)"},
      {"release: no data.id in the answer, msg.code 40005, msg.info 参数错误，上架失败",
       "上架请求失败 (平台返回：参数错误，上架失败 (代码 40005))"},
      {"order page: no data.id in the answer, msg.code 40004",
       "订单页读取失败 (平台返回：无说明 (代码 40004))"},
      {"catalogue: no data.data in the answer", "产品列表读取失败 (返回内容无法识别)"},
      {"catalogue: no data.data in the answer, msg.info a, msg.code 1",
       "产品列表读取失败 (平台返回：a, msg.code 1)"},
      {"login: HTTP status 502", "登录失败 (HTTP 502)"},
      {"release: error 12152", "上架请求失败 (网络错误 12152)"},
      {"release: SSL connect error", "上架请求失败 (网络错误)"},
      {"connection refused or unreachable", "连接被拒绝"},
  };
  for (const Case& c : cases) EXPECT_EQ(seller_cause(c.cause), c.want) << c.cause;
}

TEST(ReleaseRecord, NewMonthFileStartsWithMarkAndHeaderThenOneLinePerAttempt) {
  FakeFiles files;
  ReleaseRecordFile records(files);
  EXPECT_EQ(records.folder(), "/data/quillax/records");
  ASSERT_TRUE(records.append(sample("移动号卡, \"39元\"\n套餐")));
  ReleaseRecord failed = sample("=HYPERLINK(\"x\")");
  failed.released = false;
  failed.cause = "release: connection refused or unreachable";
  failed.timed = true;
  ASSERT_TRUE(records.append(failed));

  const std::string text = files.contents("/data/quillax/records/2026-12.csv");
  ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  const auto rows = parse_csv(std::string_view(text).substr(3));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], record_columns());
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"2026-12-13T11:35:00+08:00", "demo", "星河号卡", "1001",
                                      "5001", "移动号卡, \"39元\"\n套餐", "9001", "手动"}));
  // A title a spreadsheet would run as a formula is kept as text.
  EXPECT_EQ(rows[2][5], "'=HYPERLINK(\"x\")");
  // The cause in the seller's words; the log keeps the English.
  EXPECT_EQ(rows[2][6], "失败: 上架请求失败 (连接被拒绝)");
  EXPECT_EQ(rows[2][7], "定时");

  // The next month starts a file of its own, with its own header.
  ReleaseRecord january = sample("x");
  january.time = at(2027, 1, 1, 0, 0);
  ASSERT_TRUE(records.append(january));
  const std::string next = files.contents("/data/quillax/records/2027-01.csv");
  EXPECT_EQ(parse_csv(std::string_view(next).substr(3)).size(), 2u);
}

// Every text a spreadsheet would run as a formula gets a leading apostrophe, in every column the
// program fills from outside; nothing else is touched.
TEST(ReleaseRecord, FormulaGuardForEachLeadingCharacterASpreadsheetRuns) {
  const struct {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"=", "=1+2", "'=1+2"},
      {"+", "+1", "'+1"},
      {"-", "-1", "'-1"},
      {"@", "@SUM(A1)", "'@SUM(A1)"},
      {"a tab", "\t=1", "'\t=1"},
      {"a carriage return", "\r=1", "'\r=1"},
      {"a letter", "a=1", "a=1"},
      {"a space", " =1", " =1"},
      {"an apostrophe", "'=1", "'=1"},
      {"Chinese", "移动=1", "移动=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseRecord record = sample(c.text);
    record.account = c.text;
    record.supplier_name = c.text;
    record.supplier_id = c.text;
    record.order_page_id = c.text;
    record.new_id = c.text;
    const std::vector<std::string> fields = record_fields(record);
    ASSERT_EQ(fields.size(), record_columns().size());
    for (const std::size_t column : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(fields[column], c.want) << column;
    // What the file holds reads back the same.
    const auto rows = parse_csv(csv_line(fields));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], fields);
  }
}

TEST(ReleaseRecord, AFolderThatCannotBeWrittenIsToldOnceAndNeverStopsTheCaller) {
  DiagnosticLines captured;
  FakeFiles files;
  files.failure = "Read-only file system";
  ReleaseRecordFile records(files);
  EXPECT_FALSE(records.append(sample("a")));
  EXPECT_FALSE(records.append(sample("b")));
  ASSERT_EQ(captured.lines.size(), 1u);
  EXPECT_EQ(captured.lines[0],
            "record: cannot write the release record: /data/quillax/records/2026-12.csv: "
            "Read-only file system");
  files.failure.clear();
  EXPECT_TRUE(records.append(sample("c")));
  EXPECT_EQ(captured.lines.back(), "record: writing again to /data/quillax/records/2026-12.csv");

  // A records path that is a file, and a system without a data folder.
  FakeFiles blocked;
  std::string error;
  ASSERT_TRUE(blocked.append("/data/quillax/records", "x", error));
  EXPECT_FALSE(ReleaseRecordFile(blocked).append(sample("d")));
  EXPECT_EQ(captured.lines.back(),
            "record: cannot write the release record: /data/quillax/records: not a folder");
  FakeFiles nowhere;
  nowhere.data.clear();
  EXPECT_FALSE(ReleaseRecordFile(nowhere).append(sample("e")));
  EXPECT_EQ(captured.lines.back(),
            "record: cannot write the release record: the system names no data folder");
}

TEST(DiagnosticsLog, StampsEachLineAndNeverLetsATextForgeOne) {
  FakeFiles files;
  files.time = at(2026, 12, 13, 4, 5);
  DiagnosticsLog log(files);
  ASSERT_TRUE(log.write("exchange ok"));
  ASSERT_TRUE(log.write("msg.info a\r\nforged\tline\x7f"));
  EXPECT_EQ(files.contents("/state/quillax/quillax.log"),
            "2026-12-13T04:05:00.000+08:00 exchange ok\n"
            "2026-12-13T04:05:00.000+08:00 msg.info a  forged line \n");
}

TEST(DiagnosticsLog, RotatesAtTheCapKeepingTwoFilesAtMost) {
  FakeFiles files;
  const std::string line(60, 'x');  // 91 bytes with its time and line end
  DiagnosticsLog log(files, 1000);
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(log.write(line));  // 1001 bytes would pass the cap
  EXPECT_EQ(files.file_size(log.path()), 91);
  EXPECT_EQ(files.file_size(log.rotated_path()), 910);
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(log.write(line));
  EXPECT_EQ(files.file_size(log.path()), 182);
  EXPECT_EQ(files.file_size(log.rotated_path()), 910);

  // A log already near the cap when the program starts rotates on its first line.
  DiagnosticsLog again(files, 200);
  ASSERT_TRUE(again.write(line));
  EXPECT_EQ(files.file_size(again.path()), 91);
  EXPECT_EQ(files.file_size(again.rotated_path()), 182);

  // A disk that refuses writes makes write() false, for the sink to tell elsewhere.
  files.failure = "No space left on device";
  EXPECT_FALSE(log.write(line));

  // The program's own cap is 1 MiB: a log one line short of it takes that line, the next one
  // rotates it.
  FakeFiles full;
  std::string error;
  ASSERT_TRUE(
      full.append("/state/quillax/quillax.log", std::string((1 << 20) - 2 * 91, 'x'), error));
  DiagnosticsLog program_log(full);
  ASSERT_TRUE(program_log.write(line));
  EXPECT_EQ(full.file_size(program_log.path()), (1 << 20) - 91);
  ASSERT_TRUE(program_log.write(line));
  EXPECT_EQ(full.file_size(program_log.path()), 1 << 20);
  EXPECT_EQ(full.file_size(program_log.rotated_path()), -1);
  ASSERT_TRUE(program_log.write(line));
  EXPECT_EQ(full.file_size(program_log.path()), 91);
  EXPECT_EQ(full.file_size(program_log.rotated_path()), 1 << 20);
}

}  // namespace
}  // namespace quillax::journal
