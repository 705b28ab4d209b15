/*
 * Serves a flat table of text cells to Qt's views. Each change from the program goes into ListRows
 * and is wrapped in Qt's begin/end insert or reset calls, or followed by dataChanged, so attached
 * views update. Views read it back through rowCount, columnCount, data and headerData; a cell is
 * trimmed for display only when the view asks for it.
 */
#include "platform/qt/qt_list_model.h"

#include "platform/qt/qt_text.h"

namespace quillax::platform {

void ListModel::add_column(const Text& header) {
  const int column = rows_.column_count();
  beginInsertColumns({}, column, column);
  headers_.push_back(header);
  rows_.add_column();
  endInsertColumns();
}

void ListModel::clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

int ListModel::add_row() {
  const int row = rows_.row_count();
  beginInsertRows({}, row, row);
  rows_.add_row();
  endInsertRows();
  return row;
}

void ListModel::set_cell(int row, int column, const Text& text) {
  // A cell outside the current rows and columns is ignored, so no dataChanged is sent for an index
  // the view does not have.
  if (!rows_.has_cell(row, column)) return;
  rows_.set_cell(row, column, text);
  const QModelIndex changed = index(row, column);
  Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole});
}

int ListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.row_count();
}

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.column_count();
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return shown_text(rows_.cell(index.row(), index.column()));
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      static_cast<std::size_t>(section) >= headers_.size()) {
    // Vertical headers, other roles and sections beyond the added columns get Qt's default answer.
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return to_qt(headers_[static_cast<std::size_t>(section)]);
}

}  // namespace quillax::platform
