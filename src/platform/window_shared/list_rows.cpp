/*
 * Keeps each row's cells packed in one string, every cell a 4-byte length followed by its bytes in
 * column order, with the item value beside it. Reaching a cell means walking the lengths before
 * it. add_column and add_row keep every row holding exactly columns_ cells, which offset_of relies
 * on.
 */
#include "platform/window_shared/list_rows.h"

#include <cstdint>
#include <cstring>

#include "text/text.h"

namespace quillax::platform {
namespace {

// memcpy reads the length whatever the alignment of `at` inside the string.
std::uint32_t length_at(const std::string& cells, std::size_t at) {
  std::uint32_t length = 0;
  std::memcpy(&length, cells.data() + at, sizeof length);
  return length;
}

// Where cell `column` starts in a row's block (at its length), walking the cells before it.
std::size_t offset_of(const std::string& cells, int column) {
  std::size_t at = 0;
  for (int k = 0; k < column; ++k) at += sizeof(std::uint32_t) + length_at(cells, at);
  return at;
}

}  // namespace

std::string_view shown_part(std::string_view text, bool* cut) {
  if (cut != nullptr) *cut = text.size() > kMaxShownBytes;
  return text::head(text, kMaxShownBytes);
}

void ListRows::add_column() {
  ++columns_;
  const std::uint32_t empty = 0;
  // Appended at each row's end, which is where the new last column's cell belongs.
  for (Row& row : rows_) row.cells.append(reinterpret_cast<const char*>(&empty), sizeof empty);
}

void ListRows::clear() {
  // columns_ is left as it is, so rows added afterwards still get every column.
  std::deque<Row>().swap(rows_);  // hands the memory back, not just the rows
}

int ListRows::add_row() {
  Row added;
  added.cells.assign(static_cast<std::size_t>(columns_) * sizeof(std::uint32_t), '\0');
  rows_.push_back(std::move(added));
  return row_count() - 1;
}

std::string_view ListRows::cell(int row, int column) const {
  if (!has_cell(row, column)) return {};
  const std::string& cells = rows_[static_cast<std::size_t>(row)].cells;
  const std::size_t at = offset_of(cells, column);
  // The view points into the row's string, so a later set_cell on that row, which can move its
  // bytes, leaves the view dangling.
  return std::string_view(cells).substr(at + sizeof(std::uint32_t), length_at(cells, at));
}

void ListRows::set_cell(int row, int column, std::string_view text) {
  if (!has_cell(row, column)) return;
  std::string& cells = rows_[static_cast<std::size_t>(row)].cells;
  const std::size_t at = offset_of(cells, column);
  const auto length = static_cast<std::uint32_t>(text.size());
  // This uses the old length still stored at `at`, so it must come before the memcpy. For cells
  // "ab" and "", set column 1 to "xyz": at is 6, 0 bytes are replaced at 10, then 3 is written at
  // 6.
  cells.replace(at + sizeof length, length_at(cells, at), text);
  std::memcpy(cells.data() + at, &length, sizeof length);
  cells.shrink_to_fit();  // spare room in every row would add up over a long page
}

int ListRows::value(int row) const {
  return has_row(row) ? rows_[static_cast<std::size_t>(row)].value : 0;
}

void ListRows::set_value(int row, int value) {
  if (has_row(row)) rows_[static_cast<std::size_t>(row)].value = value;
}

}  // namespace quillax::platform
