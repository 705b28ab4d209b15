// The rows of a list control, as the window backends keep them. A catalogue page can bring
// hundreds of thousands of rows, so each keeps its cells as the program's own bytes in one block
// with its item value beside it, and the view asks only for the cells it paints. A toolkit item
// per cell costs several times the page itself.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace quillax::platform {

// The most of one text a list cell or a drop-down entry is given to show. A line shows far less,
// and a toolkit lays out the whole of what it is given at every paint: a product title of
// megabytes would cost the window seconds and hundreds of MiB each time.
inline constexpr std::size_t kMaxShownBytes = 4096;

// `text` up to kMaxShownBytes, cut before a character that would cross it; `cut` (when given)
// says whether anything was left off. What the program reads back stays whole.
std::string_view shown_part(std::string_view text, bool* cut = nullptr);

class ListRows {
 public:
  // A column more, empty in every row.
  void add_column();
  void clear();
  // An empty row at the end; its index.
  int add_row();
  int row_count() const { return static_cast<int>(rows_.size()); }
  int column_count() const { return columns_; }
  bool has_cell(int row, int column) const {
    return has_row(row) && column >= 0 && column < columns_;
  }
  // Empty past the rows or the columns; a write there changes nothing.
  std::string_view cell(int row, int column) const;
  void set_cell(int row, int column, std::string_view text);
  int value(int row) const;
  void set_value(int row, int value);

 private:
  struct Row {
    std::string cells;  // each cell: its length (4 bytes, native order), then its bytes
    int value = 0;
  };

  bool has_row(int row) const { return row >= 0 && row < row_count(); }

  int columns_ = 0;
  std::deque<Row> rows_;  // grows without moving what it holds: no second copy while it grows
};

}  // namespace quillax::platform
