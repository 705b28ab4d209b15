// Message boxes for the Qt window, fitted to the screen once laid out for their text.
#include "platform/qt/qt_message_box.h"

#include <algorithm>

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>

#include "platform/qt/qt_text.h"

namespace quillax::platform {
namespace {

QMessageBox::Icon icon_of(MessageStyle style) {
  return style == MessageStyle::stop ? QMessageBox::Critical : QMessageBox::NoIcon;
}

QMessageBox::StandardButtons buttons_of(MessageStyle style) {
  return style == MessageStyle::yes_no ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
}

// A message box that stands centred on its owner and never exceeds the screen's work area.
// Where the box laid out for its text would not fit, or its label cannot show the whole text (a
// word longer than the line stays on one clipped line), the text moves into a read-only view
// that wraps at spaces or, for a longer word, anywhere, and scrolls; the box takes the text's
// height up to the work area, and the buttons stay below the text, in view. The view never
// takes the focus, so Enter, Esc, Y and N reach the buttons as in any box.
class FittingBox final : public QMessageBox {
 public:
  FittingBox(Icon icon, const QString& caption, StandardButtons buttons, QWidget* owner)
      : QMessageBox(icon, caption, QString(), buttons), owner_(owner) {}

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // lays the box out for its text
    fit_to_screen();
    fitted_ = true;
  }

  // Once fitted, the box keeps its size: the box's own layout would shrink it back around the
  // label that the view replaced.
  bool event(QEvent* event) override {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the box's own re-layout is skipped on purpose.
    if (fitted_ && event->type() == QEvent::LayoutRequest) return QDialog::event(event);
    return QMessageBox::event(event);
  }

 private:
  // The label as the box laid it out cannot show all of its text.
  static bool clips(const QLabel& label) {
    const QRect room = label.contentsRect();
    const QRect needed =
        label.fontMetrics().boundingRect(QRect(0, 0, room.width(), QWIDGETSIZE_MAX),
                                         Qt::TextWordWrap | Qt::TextWrapAnywhere, label.text());
    return needed.width() > room.width() ||
           needed.height() > room.height() + label.fontMetrics().height() / 2;
  }

  void fit_to_screen() {
    const QScreen* shown_on = owner_ != nullptr ? owner_->screen() : screen();
    if (shown_on == nullptr) return;
    const QRect area = shown_on->availableGeometry();
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize limit = area.size() - frame;
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const int index = grid != nullptr && label != nullptr ? grid->indexOf(label) : -1;
    QSize fitted = size();
    const bool too_big = width() > limit.width() || height() > limit.height();
    if (index >= 0 && findChild<QPlainTextEdit*>() == nullptr && (too_big || clips(*label))) {
      const int view_width = std::min(label->width(), limit.width() - (width() - label->width()));
      int row = 0;
      int column = 0;
      int rows = 0;
      int columns = 0;
      grid->getItemPosition(index, &row, &column, &rows, &columns);
      auto* view = new QPlainTextEdit(this);
      view->setObjectName(QStringLiteral("quillax_box_text"));
      view->setPlainText(label->text());
      view->setReadOnly(true);
      view->setFocusPolicy(Qt::NoFocus);
      view->setFrameShape(QFrame::NoFrame);
      view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      QPalette colours = view->palette();
      colours.setColor(QPalette::Base, colours.color(QPalette::Window));
      view->setPalette(colours);
      // As tall as the wrapped text, a scroll bar's width left for the case that it scrolls.
      const int margins = 2 * static_cast<int>(view->document()->documentMargin()) + 2;
      const int scroll_bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
      const QRect needed = label->fontMetrics().boundingRect(
          QRect(0, 0, std::max(1, view_width - margins - scroll_bar), QWIDGETSIZE_MAX),
          Qt::TextWordWrap | Qt::TextWrapAnywhere, label->text());
      fitted = QSize(width() - label->width() + view_width,
                     height() - label->height() + needed.height() + margins);
      grid->removeWidget(label);
      label->hide();
      grid->addWidget(view, row, column, rows, columns);
    }
    fitted = fitted.boundedTo(limit);
    setFixedSize(fitted);
    // Centred on the owner (on the work area without one), and moved inside the work area.
    const QRect around = owner_ != nullptr && owner_->isVisible() ? owner_->frameGeometry() : area;
    const QSize outer = fitted + frame;
    QPoint top_left = around.center() - QPoint(outer.width() / 2, outer.height() / 2);
    top_left.setX(std::clamp(top_left.x(), area.left(), area.right() + 1 - outer.width()));
    top_left.setY(std::clamp(top_left.y(), area.top(), area.bottom() + 1 - outer.height()));
    move(top_left);
  }

  QPointer<QWidget> owner_;
  bool fitted_ = false;
};

}  // namespace

QMessageBox* make_box(const Text& text, const Text& caption, MessageStyle style, QWidget* owner) {
  auto* box = new FittingBox(icon_of(style), to_qt(caption), buttons_of(style), owner);
  // Server text, shown as it is: as rich text a title could carry a live file: link.
  box->setTextFormat(Qt::PlainText);
  box->setText(to_qt(text));
  box->setAttribute(Qt::WA_QuitOnClose, false);
  return box;
}

MessageButton button_of(int result, MessageStyle style) {
  switch (result) {
    case QMessageBox::Ok:
      return MessageButton::ok;
    case QMessageBox::Yes:
      return MessageButton::yes;
    case QMessageBox::No:
      return MessageButton::no;
    default:
      return style == MessageStyle::yes_no ? MessageButton::no : MessageButton::ok;
  }
}

}  // namespace quillax::platform
