#include "framework/Memo.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace framework {

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent) {
  setWordWrapMode(QTextOption::WordWrap);
  // A memo of the layouts' size shows eight lines of its font without scrolling, as the
  // form framework's memo did; the default margin would cost the eighth.
  document()->setDocumentMargin(2);
}

void Memo::setCentred(bool centred) {
  QTextOption option = document()->defaultTextOption();
  option.setAlignment(centred ? Qt::AlignHCenter : Qt::AlignLeft);
  document()->setDefaultTextOption(option);
}

void Memo::setColours(const QColor& background, const QColor& text) {
  QPalette colours = palette();
  colours.setColor(QPalette::Base, background);
  colours.setColor(QPalette::Text, text);
  setPalette(colours);
}

void Memo::setBackground(const QColor& background) {
  setColours(background, palette().color(QPalette::Text));
}

QColor Memo::background() const { return palette().color(QPalette::Base); }

void Memo::clearLines() {
  clear();
  hasLines_ = false;
}

void Memo::addLine(const QString& line) {
  if (!hasLines_ && document()->isEmpty()) {
    setPlainText(line);
  } else {
    // appendPlainText() would fill an empty first line instead of adding one.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(line);
  }
  hasLines_ = true;
}

QStringList Memo::lines() const {
  if (!hasLines_ && document()->isEmpty()) return {};
  return toPlainText().split(QLatin1Char('\n'));
}

}  // namespace framework
