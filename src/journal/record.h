// The release record: one CSV line per release attempt, in one file per month
// (<data folder>/records/2026-12.csv), UTF-8 with a byte-order mark and a Chinese header line, so
// that a spreadsheet on a Chinese system opens it as it is. Lines are only ever appended.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace quillax::journal {

// One release attempt. Texts are UTF-8.
struct ReleaseRecord {
  platform::LocalTime time;
  std::string account;        // the shop account that was logged in
  std::string supplier_name;  // 组合框1's selected entry
  std::string supplier_id;
  std::string order_page_id;
  std::string title;
  bool released = false;  // true: `new_id` is the product's id in the shop
  std::string new_id;
  std::string cause;   // why it failed, when it did, as the log words it
  bool timed = false;  // started by the timed update (定时), else by 上架 (手动)
};

// The header line's columns: 时间, 店铺账号, 供应商, 供应商ID, 订单页ID, 产品名称, 结果, 启动方式.
const std::vector<std::string>& record_columns();

// The fields of a record's line, in the order of record_columns(): the time in ISO 8601 with
// its UTC offset, the result as the new id or "失败: " and the cause in the seller's words
// (seller_cause). A text that a spreadsheet would take for a formula (starting with =, +, -, @,
// a tab or a CR) gets a leading apostrophe, so a product title can never run as one.
std::vector<std::string> record_fields(const ReleaseRecord& record);

// The month file of a time: "2026-12.csv".
std::string month_file_name(const platform::LocalTime& time);

// The record's files over a files seam.
class ReleaseRecordFile {
 public:
  explicit ReleaseRecordFile(platform::Files& files);

  // <data folder>/records; empty when the system names no data folder.
  const std::string& folder() const { return folder_; }

  // Appends the record's line to its month file in one write (a new file first gets the
  // byte-order mark and the header line, in the same write). Never raises and never stops the
  // caller: when the line cannot be written, the diagnostics log says why and false comes back.
  bool append(const ReleaseRecord& record);

 private:
  platform::Files& files_;
  std::string folder_;
  std::string last_error_;  // the last failure told, so a dead disk is not told per product
};

}  // namespace quillax::journal
