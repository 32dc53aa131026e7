#include "framework/Forms.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QWidget>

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
// its palette, so a colour set later would no longer be what is painted.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};

}  // namespace

void setItemHeight(QAbstractItemView* view, int height) {
  view->setItemDelegate(new FixedHeightDelegate(height, view));
}

}  // namespace framework
