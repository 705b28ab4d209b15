// The Qt window's controls that are more than a stock widget: the drop-down list and the
// product list's table. Window's thread.
#pragma once

#include <QComboBox>
#include <QTableView>
#include <QWidget>

namespace quillax::platform {

// A combo box of the drop-down-list kind: the user picks an entry and cannot type. Its dropped
// list opens below the box and is at most 160 pixels tall; longer lists scroll.
QComboBox* make_drop_down_list(QWidget* parent);

// The product list: a table over a ListModel (platform/qt/qt_list_model.h) without row
// headers, its cells read-only, one cell chosen at a time, in the list's colours.
QTableView* make_list_table(QWidget* parent);

// The list's white background as designed; under a high-contrast theme the theme's own
// colours, so its text stays readable. Again whenever the palette changes.
void colour_list(QTableView& table);

}  // namespace quillax::platform
