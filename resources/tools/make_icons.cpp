// Paints Halvorn's pictures. Run once after a change and commit the PNGs it writes:
//   make-icons <resources/icons>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

using Paint = std::function<void(QPainter&)>;

// The image is premultiplied ARGB filled with transparent, so every unpainted pixel stays
// see-through in the saved PNG.
QImage canvas(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

void save(const QImage& image, const QString& file) {
  // A failed write ends the tool at once with the file's name, rather than leaving a partial set
  // of pictures.
  if (!image.save(file)) qFatal("cannot write %s", qPrintable(file));
}

// Paints one square picture with antialiasing. The painter is destroyed at return, so the image is
// finished when it is handed back. All painters here draw on a 16-unit grid.
QImage cell(const Paint& paint, int size = 16) {
  QImage image = canvas(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p);
  return image;
}

// Draws a figure: a rounded body over the lower half and an oval head above it. The head defaults
// to a skin tone.
void person(QPainter& p, QColor body, QColor head = QColor(240, 200, 160)) {
  p.setPen(QPen(Qt::black, 0.8));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(3.5, 9, 9, 6.5), 2.5, 2.5);
  p.setBrush(head);
  p.drawEllipse(QRectF(5, 2, 6, 6.5));
}

void pages(QPainter& p) {
  p.setPen(QPen(Qt::black, 0.8));
  // The pages are drawn back to front. i = 2 comes first, offset by 3 units, and the white front
  // page at i = 0 comes last, so it covers the others.
  for (int i = 2; i >= 0; --i) {
    p.setBrush(i == 0 ? Qt::white : QColor(225, 225, 225));
    p.drawRect(QRectF(2.5 + i * 1.5, 1.5 + i * 1.5, 8, 11));
  }
  p.setPen(QPen(QColor(90, 90, 200), 0.8));
  // Three text lines are drawn on the front page, at y 5.5, 7.5 and 9.5.
  for (int y = 5; y <= 10; y += 2) p.drawLine(QPointF(4, y + 0.5), QPointF(9, y + 0.5));
}

void arrow(QPainter& p) {
  QPainterPath path;
  // The arrow points right. Its shaft runs from x 1 to 8 between y 6 and 10, and its head spans y
  // 2.5 to 13.5 with the tip at (15, 8).
  path.moveTo(1, 6);
  path.lineTo(8, 6);
  path.lineTo(8, 2.5);
  path.lineTo(15, 8);
  path.lineTo(8, 13.5);
  path.lineTo(8, 10);
  path.lineTo(1, 10);
  path.closeSubpath();
  p.setPen(QPen(QColor(0, 90, 0), 0.8));
  p.setBrush(QColor(40, 180, 40));
  p.drawPath(path);
}

void hierarchy(QPainter& p, QColor boxes) {
  p.setPen(QPen(Qt::black, 1));
  p.drawLine(QPointF(8, 5), QPointF(8, 8));
  p.drawLine(QPointF(3.5, 8), QPointF(12.5, 8));
  p.drawLine(QPointF(3.5, 8), QPointF(3.5, 10));
  p.drawLine(QPointF(12.5, 8), QPointF(12.5, 10));
  p.setBrush(boxes);
  p.drawRect(QRectF(5.5, 1.5, 5, 4));
  p.drawRect(QRectF(1, 10.5, 5, 4));
  p.drawRect(QRectF(10, 10.5, 5, 4));
}

// Draws a ringed circle holding a vertical bar 5.5 units tall with a square dot below it, both in
// mark.
void prohibition(QPainter& p, QColor ring, QColor face, QColor mark) {
  p.setPen(QPen(ring, 2));
  p.setBrush(face);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.setPen(Qt::NoPen);
  p.setBrush(mark);
  p.drawRect(QRectF(7, 4, 2, 5.5));
  p.drawRect(QRectF(7, 10.5, 2, 2));
}

// Lays cells side by side every 16 pixels. Three cells give a 48 by 16 image, with cells at x 0,
// 16 and 32, so each cell must be 16 wide.
QImage strip(std::initializer_list<QImage> cells) {
  QImage image = canvas(16 * static_cast<int>(cells.size()), 16);
  QPainter p(&image);
  int x = 0;
  for (const QImage& c : cells) {
    p.drawImage(x, 0, c);
    x += 16;
  }
  return image;
}

}  // namespace

// Writes the toolbar strips, the ten class pictures and the application icon at several sizes. The
// output folder is the first argument, or the current folder if none is given.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QDir out(argc > 1 ? argv[1] : ".");
  // The classes folder must exist before the class pictures are saved into it. This result is
  // unchecked, so a failure shows up as the first save's qFatal.
  out.mkpath("classes");

  const QImage personCell = cell([](QPainter& p) { person(p, QColor(40, 90, 200)); });
  const QImage arrowCell = cell(arrow);
  // run.png and context_run.png share the arrow and person cells and differ only in their first
  // picture.
  save(strip({cell(pages), arrowCell, personCell}), out.filePath("run.png"));
  save(strip({cell([](QPainter& p) { hierarchy(p, QColor(250, 210, 40)); }), arrowCell, personCell}),
       out.filePath("context_run.png"));
  // cancel.png holds a red cell, a grey cell and an empty third cell, so the strip stays three
  // cells wide.
  save(strip({cell([](QPainter& p) { prohibition(p, QColor(200, 0, 0), Qt::white, QColor(200, 0, 0)); }),
              cell([](QPainter& p) {
                prohibition(p, QColor(128, 128, 128), Qt::white, QColor(128, 128, 128));
              }),
              canvas(16, 16)}),
       out.filePath("cancel.png"));
  save(strip({cell([](QPainter& p) { hierarchy(p, QColor(250, 210, 40)); }),
              cell([](QPainter& p) { hierarchy(p, Qt::white); })}),
       out.filePath("context.png"));

  const Paint object = [](QPainter& p) {
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(1.5, 2.5, 13, 10));
    p.setBrush(QColor(0, 200, 220));
    p.drawRect(QRectF(3.5, 4.5, 9, 6));
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(5.5, 12.5, 5, 2));
  };
  const Paint unit = [](QPainter& p) {
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(4, 7), QPointF(4, 14));
    for (int y : {9, 11, 13}) p.drawLine(QPointF(4, y + 0.5), QPointF(9, y + 0.5));
    p.setBrush(QColor(250, 210, 40));
    p.drawRect(QRectF(1.5, 1.5, 7, 5.5));
    p.setBrush(QColor(120, 170, 240));
    for (int y : {8, 10, 12}) p.drawRect(QRectF(9.5, y, 4, 2));
  };
  // Two figures at 70% stand side by side at the back, then a larger one at 80% in front. save and
  // restore keep each transform from carrying into the next figure.
  const Paint group = [](QPainter& p) {
    p.save();
    p.scale(0.7, 0.7);
    p.translate(-1, 1);
    person(p, QColor(200, 60, 60));
    p.translate(9, 0);
    person(p, QColor(60, 160, 60));
    p.restore();
    p.save();
    p.translate(0.5, 0.5);
    p.scale(0.8, 0.8);
    p.translate(2, 3);
    person(p, QColor(40, 90, 200));
    p.restore();
  };
  const Paint organization = [](QPainter& p) { hierarchy(p, QColor(250, 210, 40)); };
  // A figure at 85%, raised slightly, stands behind a bar 15 units wide with two small blocks
  // under its ends.
  const Paint role = [](QPainter& p) {
    p.save();
    p.scale(0.85, 0.85);
    p.translate(1.5, -1);
    person(p, QColor(120, 60, 160));
    p.restore();
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(QColor(150, 100, 50));
    p.drawRect(QRectF(0.5, 10.5, 15, 3));
    p.drawRect(QRectF(1.5, 13.5, 2, 2));
    p.drawRect(QRectF(12.5, 13.5, 2, 2));
  };
  const Paint top = [](QPainter& p) {
    p.setPen(QPen(QColor(0, 60, 140), 0.9));
    p.setBrush(QColor(70, 140, 230));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 170, 60));
    p.drawEllipse(QRectF(3, 4, 4, 3));
    p.drawEllipse(QRectF(9, 9, 4, 3.5));
  };
  const Paint tree = [](QPainter& p) {
    p.setPen(QPen(QColor(100, 60, 20), 1));
    p.setBrush(QColor(130, 80, 30));
    p.drawRect(QRectF(7, 10.5, 2, 5));
    p.setPen(QPen(QColor(0, 90, 0), 0.8));
    p.setBrush(QColor(40, 160, 40));
    p.drawEllipse(QRectF(2, 1, 12, 11));
  };
  const Paint templ = [](QPainter& p) {
    QPainterPath sheet;
    sheet.moveTo(3, 1.5);
    sheet.lineTo(10, 1.5);
    sheet.lineTo(13, 4.5);
    sheet.lineTo(13, 14.5);
    sheet.lineTo(3, 14.5);
    sheet.closeSubpath();
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setPen(QPen(QColor(120, 120, 120), 0.8));
    for (int y = 6; y <= 12; y += 2) p.drawLine(QPointF(5, y + 0.5), QPointF(11, y + 0.5));
  };
  const Paint volume = [](QPainter& p) {
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(QColor(190, 190, 170));
    p.drawRect(QRectF(2.5, 0.5, 11, 15));
    // Draws three drawers at y 1, 6 and 11, each with a small black handle in its middle.
    for (int y : {1, 6, 11}) {
      p.setBrush(QColor(215, 215, 195));
      p.drawRect(QRectF(3.5, y + 0.5, 9, 4));
      p.setBrush(Qt::black);
      p.drawRect(QRectF(7, y + 2, 2, 1));
    }
  };
  // This order matches the file list in classIcon, so class image index 3 is group; the two lists
  // must change together.
  const struct {
    const char* file;
    Paint paint;
  } classes[] = {{"object", object},
                 {"user", [](QPainter& p) { person(p, QColor(40, 90, 200)); }},
                 {"unit", unit},
                 {"group", group},
                 {"organization", organization},
                 {"role", role},
                 {"top", top},
                 {"tree", tree},
                 {"template", templ},
                 {"volume", volume}};
  for (const auto& c : classes) save(cell(c.paint), out.filePath(QString("classes/%1.png").arg(c.file)));

  // The application's icon, drawn on a 16-unit grid at every size the desktop asks for.
  auto appIcon = [](int size) {
    QImage icon = canvas(size, size);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling by size/16 lets one 16-unit drawing fill any size; at 48 pixels one unit is 3
    // pixels.
    p.scale(size / 16.0, size / 16.0);
    pages(p);
    // The figure is drawn over the pages, shifted 5 right and 3 down, at 70%.
    p.translate(5, 3);
    p.scale(0.7, 0.7);
    person(p, QColor(40, 90, 200));
    return icon;
  };
  // A 32-pixel copy is saved at the top of the output folder, besides the per-size copies below.
  save(appIcon(32), out.filePath("halvorn.png"));
  // Each size goes into the hicolor theme layout; for example, 48 goes to hicolor/48x48/apps.
  // Unlike classes, a folder that cannot be made stops the tool.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString folder = QString("hicolor/%1x%1/apps").arg(size);
    if (!out.mkpath(folder)) qFatal("cannot make %s", qPrintable(folder));
    save(appIcon(size), out.filePath(folder + "/halvorn.png"));
  }
  return 0;
}
