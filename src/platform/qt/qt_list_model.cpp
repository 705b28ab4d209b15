#include "platform/qt/qt_list_model.h"

#include <cstdint>
#include <cstring>

#include "platform/qt/qt_text.h"

namespace quillax::platform {
namespace {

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

void ListModel::add_column(const Text& header) {
  const int column = static_cast<int>(headers_.size());
  beginInsertColumns({}, column, column);
  headers_.push_back(header);
  const std::uint32_t empty = 0;
  for (Row& row : rows_) row.cells.append(reinterpret_cast<const char*>(&empty), sizeof empty);
  endInsertColumns();
}

void ListModel::clear() {
  beginResetModel();
  std::deque<Row>().swap(rows_);  // hands the memory back, not just the rows
  endResetModel();
}

int ListModel::add_row() {
  const int row = static_cast<int>(rows_.size());
  beginInsertRows({}, row, row);
  Row added;
  added.cells.assign(headers_.size() * sizeof(std::uint32_t), '\0');
  rows_.push_back(std::move(added));
  endInsertRows();
  return row;
}

bool ListModel::has_cell(int row, int column) const {
  return row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column >= 0 &&
         static_cast<std::size_t>(column) < headers_.size();
}

Text ListModel::cell(int row, int column) const {
  if (!has_cell(row, column)) return {};
  const std::string& cells = rows_[static_cast<std::size_t>(row)].cells;
  const std::size_t at = offset_of(cells, column);
  return cells.substr(at + sizeof(std::uint32_t), length_at(cells, at));
}

void ListModel::set_cell(int row, int column, const Text& text) {
  if (!has_cell(row, column)) return;
  std::string& cells = rows_[static_cast<std::size_t>(row)].cells;
  const std::size_t at = offset_of(cells, column);
  const auto length = static_cast<std::uint32_t>(text.size());
  cells.replace(at + sizeof length, length_at(cells, at), text);
  std::memcpy(cells.data() + at, &length, sizeof length);
  cells.shrink_to_fit();  // spare room in every row would add up over a long page
  const QModelIndex changed = index(row, column);
  Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole});
}

int ListModel::value(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return 0;
  return rows_[static_cast<std::size_t>(row)].value;
}

void ListModel::set_value(int row, int value) {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
  rows_[static_cast<std::size_t>(row)].value = value;
}

int ListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return to_qt(cell(index.row(), index.column()));
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      static_cast<std::size_t>(section) >= headers_.size()) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return to_qt(headers_[static_cast<std::size_t>(section)]);
}

}  // namespace quillax::platform
