// The drop-down list and the product list's table for the Qt window.
#include "platform/qt/qt_widgets.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <QProxyStyle>
#include <QScreen>
#include <QTimer>

#include "platform/qt/qt_list_model.h"

namespace quillax::platform {
namespace {

// The relative luminance of a colour, as the contrast ratio of two colours is defined.
double luminance(const QColor& colour) {
  const auto channel = [](double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
         0.0722 * channel(colour.blueF());
}

// A high-contrast theme puts its window text and background at the two extremes (black on
// white or white on black, a contrast ratio near 21:1); ordinary light and dark themes stay
// well below 19:1.
bool high_contrast(const QPalette& palette) {
  const double a = luminance(palette.color(QPalette::Window));
  const double b = luminance(palette.color(QPalette::WindowText));
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) >= 19.0;
}

// Styles that open a drop-down list over its box, as tall as all its entries, are told to
// open it below instead, with a scroll bar.
class ListBelowStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == QStyle::SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

// A combo box of the drop-down-list kind: the user picks an entry and cannot type. Its dropped
// list opens below the box and is at most 160 pixels tall; longer lists scroll.
class DropDownList final : public QComboBox {
 public:
  static constexpr int kDroppedHeight = 160;

  explicit DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    auto* style = new ListBelowStyle;
    style->setParent(this);
    setStyle(style);
    setMaxVisibleItems(kDroppedHeight);  // enough rows to fill the height; clipped below
  }

  void showPopup() override {
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    if (popup == window() || !popup->isVisible()) return;
    const int height = std::min(popup->height(), kDroppedHeight);
    QPoint top_left = mapToGlobal(QPoint(0, this->height()));
    // Above the box only where the screen ends below it.
    if (const QScreen* shown_on = screen()) {
      if (top_left.y() + height > shown_on->availableGeometry().bottom() + 1) {
        top_left.setY(mapToGlobal(QPoint(0, 0)).y() - height);
      }
    }
    popup->setGeometry(QRect(top_left, QSize(popup->width(), height)));
    view()->scrollTo(view()->currentIndex());
  }
};

}  // namespace

QComboBox* make_drop_down_list(QWidget* parent) { return new DropDownList(parent); }

QTableView* make_list_table(QWidget* parent) {
  auto* table = new QTableView(parent);
  table->setModel(new ListModel(table));
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
  table->horizontalHeader()->setSectionsMovable(true);
  table->horizontalHeader()->setSectionsClickable(true);
  table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table->horizontalHeader()->setHighlightSections(false);
  table->setShowGrid(true);
  table->setWordWrap(false);
  table->setSelectionBehavior(QAbstractItemView::SelectItems);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // No full-row selection: choosing a row highlights its first cell only (set once the click
  // that chose the cell has been handled).
  QObject::connect(table->selectionModel(), &QItemSelectionModel::currentChanged, table,
                   [table](const QModelIndex& current) {
                     const int row = current.row();
                     if (row < 0 || current.column() == 0) return;
                     QTimer::singleShot(0, table, [table, row] {
                       const QModelIndex first = table->model()->index(row, 0);
                       if (!first.isValid()) return;
                       table->selectionModel()->setCurrentIndex(
                           first, QItemSelectionModel::ClearAndSelect);
                     });
                   });
  colour_list(*table);
  return table;
}

void colour_list(QTableView& table) {
  QPalette palette = QApplication::palette();
  if (high_contrast(palette)) {
    table.setPalette(palette);
    return;
  }
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  table.setPalette(palette);
}

}  // namespace quillax::platform
