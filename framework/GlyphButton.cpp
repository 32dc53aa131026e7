/*
 * Paints a push-button bevel, then one cell of a picture strip centred above an optional caption,
 * and a focus frame inset four pixels. While pressed, the picture and caption shift one pixel down
 * and right. The setters store the strip or its cell count and repaint; currentCell picks the cell
 * from the enabled and down states.
 */
#include "framework/GlyphButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace framework {
namespace {
constexpr int kSpacing = 4;  // between picture and caption, as the bitmap button had it
}

GlyphButton::GlyphButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::StrongFocus); }

void GlyphButton::setGlyph(const QPixmap& glyph) {
  glyph_ = glyph.copy();
  update();
}

void GlyphButton::setNumGlyphs(int count) {
  // Keeping the count in 1..4 means cell() never divides by zero.
  numGlyphs_ = std::clamp(count, 1, 4);
  update();
}

QPixmap GlyphButton::cell(int index) const {
  if (glyph_.isNull()) return {};
  // Cells are equal slices of the strip's width, rounded down. A 64-pixel strip with 4 cells gives
  // 16-pixel cells, and cell 2 starts at x 32.
  const int width = glyph_.width() / numGlyphs_;
  return glyph_.copy(index * width, 0, width, glyph_.height());
}

QPixmap GlyphButton::currentCell() const {
  if (!isEnabled()) {
    if (numGlyphs_ >= 2) return cell(1);
    // With no disabled cell in the strip, the style greys cell 0 itself.
    QStyleOptionButton option;
    option.initFrom(this);
    return style()->generatedIconPixmap(QIcon::Disabled, cell(0), &option);
  }
  if (isDown() && numGlyphs_ >= 3) return cell(2);
  return cell(0);
}

QSize GlyphButton::sizeHint() const { return {75, 25}; }

void GlyphButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionButton option;
  option.initFrom(this);
  if (isDown())
    option.state |= QStyle::State_Sunken;
  else
    option.state |= QStyle::State_Raised;
  style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

  const QPixmap picture = currentCell();
  const QString caption = text();
  const QFontMetrics metrics = fontMetrics();
  const int textHeight = caption.isEmpty() ? 0 : metrics.height();
  const int pictureHeight = picture.isNull() ? 0 : picture.height();
  const int gap = (textHeight && pictureHeight) ? kSpacing : 0;
  // The picture, gap and caption are centred as one block. A 25-pixel button with a 16-pixel
  // picture and no caption starts at (25 - 16) / 2 = 4.
  int top = (height() - (pictureHeight + gap + textHeight)) / 2;
  const int shift = isDown() ? 1 : 0;
  if (!picture.isNull()) {
    painter.drawPixmap((width() - picture.width()) / 2 + shift, top + shift, picture);
    top += pictureHeight + gap;
  }
  if (!caption.isEmpty()) {
    const QRect textRect(shift, top + shift, width(), textHeight);
    style()->drawItemText(&painter, textRect, Qt::AlignHCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
                          caption, QPalette::ButtonText);
  }
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(4, 4, -4, -4);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

}  // namespace framework
