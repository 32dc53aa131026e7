#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace framework {

// A multi-line edit addressed by lines, as the form framework's memo: its lines can be
// cleared and appended one by one, and are shown centred when asked to.
class Memo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit Memo(QWidget* parent = nullptr);

  void setCentred(bool centred);
  void setColours(const QColor& background, const QColor& text);
  void setBackground(const QColor& background);
  QColor background() const;
  void clearLines();
  void addLine(const QString& line);
  QStringList lines() const;

 private:
  // A document always holds one block, so an empty first line and no line look alike.
  bool hasLines_ = false;
};

}  // namespace framework
