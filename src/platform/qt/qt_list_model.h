// The product list's rows as Qt's view asks for them: kept compactly (ListRows), each cell
// converted only when the view paints it.
#pragma once

#include <vector>

#include <QAbstractTableModel>

#include "platform/window_shared/list_rows.h"
#include "text/text.h"

namespace quillax::platform {

class ListModel final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void add_column(const Text& header);
  void clear();
  int add_row();
  void set_cell(int row, int column, const Text& text);
  void set_value(int row, int value) { rows_.set_value(row, value); }  // never shown
  const ListRows& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<Text> headers_;
  ListRows rows_;
};

}  // namespace quillax::platform
