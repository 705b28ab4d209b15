// The rows of the product list. A catalogue page can bring hundreds of thousands of rows, so each
// keeps its cells as the program's own bytes in one block and its item value beside them; the
// view converts only the cells it paints. A widget item per cell would cost several times the
// page itself.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "text/text.h"

namespace quillax::platform {

class ListModel final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void add_column(const Text& header);
  void clear();
  // Adds an empty row at the end; its index.
  int add_row();
  Text cell(int row, int column) const;
  void set_cell(int row, int column, const Text& text);
  int value(int row) const;
  void set_value(int row, int value);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Row {
    std::string cells;  // each cell: its length (4 bytes, native order), then its bytes
    int value = 0;
  };

  bool has_cell(int row, int column) const;

  std::vector<Text> headers_;
  std::deque<Row> rows_;  // grows without moving what it holds: no second copy while it grows
};

}  // namespace quillax::platform
