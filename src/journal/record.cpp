/*
 * Turns a ReleaseRecord into a CSV line and appends it to the month file named from the record's
 * own time. record_fields sends copied texts through spreadsheet_safe and a failure cause through
 * seller_cause, and csv_line quotes the fields. append writes the line, preceded by the byte-order
 * mark and the header when the file is new, and reports a repeated failure only once through
 * last_error_.
 */
#include "journal/record.h"

#include <cstdio>

#include "journal/cause_text.h"
#include "journal/csv.h"
#include "journal/time_text.h"
#include "platform/diagnostics.h"

namespace quillax::journal {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string spreadsheet_safe(std::string text) {
  // Only the first character is checked: "-5%" becomes "'-5%", while "a=b" is left as it is.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    text.insert(text.begin(), '\'');
  }
  return text;
}

}  // namespace

const std::vector<std::string>& record_columns() {
  static const std::vector<std::string> columns = {"时间",     "店铺账号", "供应商", "供应商ID",
                                                   "订单页ID", "产品名称", "结果",   "启动方式"};
  return columns;
}

std::vector<std::string> record_fields(const ReleaseRecord& record) {
  // The time, the failure text starting with 失败 and the 定时/手动 label never begin with a formula
  // character, so only the copied texts pass through spreadsheet_safe.
  return {iso_time(record.time),
          spreadsheet_safe(record.account),
          spreadsheet_safe(record.supplier_name),
          spreadsheet_safe(record.supplier_id),
          spreadsheet_safe(record.order_page_id),
          spreadsheet_safe(record.title),
          record.released ? spreadsheet_safe(record.new_id) : "失败: " + seller_cause(record.cause),
          record.timed ? "定时" : "手动"};
}

std::string month_file_name(const platform::LocalTime& time) {
  char name[16];
  // The remainders keep the year to four digits and the month to two, so the name always fits the
  // 16-byte buffer.
  std::snprintf(name, sizeof name, "%04d-%02d.csv", time.year % 10000, time.month % 100);
  return name;
}

ReleaseRecordFile::ReleaseRecordFile(platform::Files& files) : files_(files) {
  const std::string data = files_.data_folder();
  if (!data.empty()) folder_ = files_.join(data, "records");
}

bool ReleaseRecordFile::append(const ReleaseRecord& record) {
  std::string error;
  std::string path;
  bool ok = !folder_.empty() && files_.make_folders(folder_, error);
  if (folder_.empty()) error = "the system names no data folder";
  if (ok) {
    path = files_.join(folder_, month_file_name(record.time));
    std::string bytes;
    // A missing or empty file (size zero or less) gets the byte-order mark and the header in the
    // same write as its first line.
    if (files_.file_size(path) <= 0) {
      bytes.append(kByteOrderMark).append(csv_line(record_columns()));
    }
    bytes += csv_line(record_fields(record));
    ok = files_.append(path, bytes, error);
  }
  if (ok) {
    if (!last_error_.empty()) platform::diagnose("record: writing again to " + path);
    last_error_.clear();
    return true;
  }
  // An error with the same text as the last one is not logged again; a success clears last_error_,
  // so the next failure is logged even when its text matches.
  if (error != last_error_) {
    platform::diagnose("record: cannot write the release record: " + error);
    last_error_ = error;
  }
  return false;
}

}  // namespace quillax::journal
