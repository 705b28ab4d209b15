// The rows of the product list as both window backends keep them: cells read back as written,
// beside cells rewritten shorter and longer, and a read or write past the rows or the columns
// reads empty and changes nothing. The cases past the range run in a child process, so that a
// range check gone wrong fails them by assertion instead of ending the whole binary.
#include "platform/window_shared/list_rows.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillax::platform {
namespace {

// Two rows of three cells, with their item values.
ListRows filled() {
  ListRows rows;
  for (int c = 0; c < 3; ++c) rows.add_column();
  rows.add_row();
  rows.add_row();
  rows.set_cell(0, 0, "1");
  rows.set_cell(0, 1, "\xD2\xC6\xB6\xAF 39");  // GBK
  rows.set_cell(0, 2, "null");
  rows.set_cell(1, 2, "5566");
  rows.set_value(0, 7);
  rows.set_value(1, -3);
  return rows;
}

// Every cell, row by row, then the item values.
std::vector<std::string> contents(const ListRows& rows) {
  std::vector<std::string> all;
  for (int r = 0; r < rows.row_count(); ++r) {
    for (int c = 0; c < rows.column_count(); ++c) all.emplace_back(rows.cell(r, c));
  }
  for (int r = 0; r < rows.row_count(); ++r) all.push_back(std::to_string(rows.value(r)));
  return all;
}

TEST(ListRows, CellsReadBackAsWritten) {
  ListRows rows = filled();
  ASSERT_EQ(rows.row_count(), 2);
  ASSERT_EQ(rows.column_count(), 3);
  const std::vector<std::string> want = {"1", "\xD2\xC6\xB6\xAF 39", "null", "", "", "5566", "7",
                                         "-3"};
  EXPECT_EQ(contents(rows), want);
  // Rewritten shorter, then longer: the cells beside it stay as they were.
  rows.set_cell(0, 1, "");
  EXPECT_EQ(rows.cell(0, 0), "1");
  EXPECT_EQ(rows.cell(0, 2), "null");
  rows.set_cell(0, 1, std::string(1000, 'x'));
  EXPECT_EQ(rows.cell(0, 1), std::string(1000, 'x'));
  EXPECT_EQ(rows.cell(0, 2), "null");
  rows.set_cell(0, 1, "\xD2\xC6\xB6\xAF 39");
  EXPECT_EQ(contents(rows), want);
  // A column added later is empty in every row; a row added later is empty in every column.
  rows.add_column();
  EXPECT_EQ(rows.cell(0, 3), "");
  EXPECT_EQ(rows.cell(1, 2), "5566");
  EXPECT_EQ(rows.add_row(), 2);
  EXPECT_EQ(rows.cell(2, 3), "");
  EXPECT_EQ(rows.value(2), 0);
  rows.clear();
  EXPECT_EQ(rows.row_count(), 0);
  EXPECT_EQ(rows.column_count(), 4);
}

TEST(ListRows, PastTheRowsOrTheColumnsReadsEmptyAndChangesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    int row;
    int column;
  } outside[] = {
      {"row -1", -1, 0},
      {"column -1", 0, -1},
      {"one row past", 2, 0},
      {"one column past", 0, 3},
      {"both past", 2, 3},
      {"far past", 1 << 30, 1 << 30},
      {"INT_MIN", INT_MIN, INT_MIN},
      {"INT_MAX", INT_MAX, INT_MAX},
  };
  for (const auto& c : outside) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          ListRows rows = filled();
          const std::vector<std::string> before = contents(rows);
          bool ok = !rows.has_cell(c.row, c.column) && rows.cell(c.row, c.column).empty();
          rows.set_cell(c.row, c.column, "x");
          ok = ok && contents(rows) == before;
          if (c.row < 0 || c.row >= rows.row_count()) {
            ok = ok && rows.value(c.row) == 0;
            rows.set_value(c.row, 9);
            ok = ok && contents(rows) == before;
          }
          std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace quillax::platform
