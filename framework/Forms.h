#pragma once

class QAbstractItemView;
class QWidget;

namespace framework {

// A window whose border does not let the operator resize it: its client area keeps the
// size its layout gave it.
void setFixedBorder(QWidget* window);

// Title bar buttons of a dialog: the close box only, or with the help button too.
void setDialogButtons(QWidget* window, bool help = false);

void centreOnScreen(QWidget* window);

// Every item of the view is `height` pixels high, as a list box's item height sets it, and
// as wide as the widest, so that the view scrolls sideways to a long line's end. The view
// must have its model already.
void setItemHeight(QAbstractItemView* view, int height);

}  // namespace framework
