#include "framework/Forms.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QWidget>

#include <algorithm>

namespace framework {

void setFixedBorder(QWidget* window) { window->setFixedSize(window->size()); }

void setDialogButtons(QWidget* window, bool help) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (help) flags |= Qt::WindowContextHelpButtonHint;
  window->setWindowFlags(flags);
}

void centreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = window->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

namespace {

// A delegate rather than a style sheet: a style sheet takes the view's colours over from
// its palette, so a colour set later would no longer be what is painted. Every item is as
// wide as the widest text the view holds: with uniform item sizes the view measures only
// some of them, and a line wider than those would be cut instead of scrolled to.
class LinesDelegate : public QStyledItemDelegate {
 public:
  LinesDelegate(int height, QAbstractItemView* view)
      : QStyledItemDelegate(view), height_(height), view_(view) {
    QAbstractItemModel* model = view->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
              for (int row = first; row <= last; ++row) measure(view_->model()->index(row, 0, parent));
            });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
              for (int row = from.row(); row <= to.row(); ++row) measure(from.siblingAtRow(row));
            });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { widest_ = 0; });
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    widest_ = std::max(widest_, QStyledItemDelegate::sizeHint(option, index).width());
    return {widest_, height_};
  }

 private:
  void measure(const QModelIndex& index) {
    QStyleOptionViewItem option;
    option.initFrom(view_);
    option.font = view_->font();
    option.fontMetrics = view_->fontMetrics();
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = index.data(Qt::DisplayRole).toString();
    widest_ = std::max(widest_, QStyledItemDelegate::sizeHint(option, index).width());
  }

  int height_;
  QAbstractItemView* view_;
  mutable int widest_ = 0;
};

}  // namespace

void setItemHeight(QAbstractItemView* view, int height) {
  view->setItemDelegate(new LinesDelegate(height, view));
}

}  // namespace framework
