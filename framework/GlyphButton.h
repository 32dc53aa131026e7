#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace framework {

// A button whose picture is a strip of equal cells, as the form framework's bitmap and
// speed buttons had: cell 0 normal, cell 1 disabled, cell 2 pressed. With fewer cells the
// missing looks are derived from cell 0. The caption, if any, stands below the picture.
class GlyphButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit GlyphButton(QWidget* parent = nullptr);

  // The button keeps its own copy of the picture.
  void setGlyph(const QPixmap& glyph);
  const QPixmap& glyph() const { return glyph_; }

  void setNumGlyphs(int count);
  int numGlyphs() const { return numGlyphs_; }

  // The cell that is drawn in the button's present state.
  QPixmap currentCell() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap cell(int index) const;

  QPixmap glyph_;
  int numGlyphs_ = 1;
};

}  // namespace framework
