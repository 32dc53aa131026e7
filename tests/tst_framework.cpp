// What the form framework gave: the handler guard, the tick counter, glyph cells, the memo
// and the string list that owns its objects.
#include "framework/Application.h"
#include "framework/EventPump.h"
#include "framework/GlyphButton.h"
#include "framework/HandlerGuard.h"
#include "framework/Memo.h"
#include "framework/OwningStringList.h"
#include "framework/TickCounter.h"
#include "tests/support/Modal.h"

#include <QPainter>
#include <QPushButton>
#include <QtTest>
#include <stdexcept>

namespace {

// Keeps a caller-owned counter equal to the number of live instances, adding 1 on construction and
// subtracting 1 on destruction, so a count back at 0 shows every instance was destroyed.
struct Counted {
  explicit Counted(int& alive) : alive(alive) { ++alive; }
  ~Counted() { --alive; }
  int& alive;
};

// Paints one 16x16 square per colour, left to right. Three colours give a 48x16 strip whose cells
// start at x 0, 16 and 32.
QPixmap strip(std::initializer_list<QColor> colours) {
  QPixmap pixmap(16 * static_cast<int>(colours.size()), 16);
  QPainter painter(&pixmap);
  int x = 0;
  for (const QColor& colour : colours) {
    painter.fillRect(x, 0, 16, 16, colour);
    x += 16;
  }
  return pixmap;
}

// Samples pixel (8,8), the middle of the first 16x16 cell, away from its edges.
QColor centre(const QPixmap& pixmap) { return pixmap.toImage().pixelColor(8, 8); }

}  // namespace

class FrameworkTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { framework::applyApplicationLook(); }

  void guardShowsEachFailureOnceAndGoesOn() {
    BoxRecorder boxes;
    // A std::exception's what() text becomes the box text.
    framework::guarded([] { throw std::runtime_error("Datei fehlt"); });
    // Any other thrown type, here an int, gives the fixed text "Unbekannter Fehler.".
    framework::guarded([] { throw 42; });
    bool ranAfter = false;
    // guarded returns normally after each failure, so this third call still runs.
    framework::guarded([&] { ranAfter = true; });
    QCOMPARE(boxes.errors, (QStringList{"Datei fehlt", "Unbekannter Fehler."}));
    QVERIFY(ranAfter);
  }

  // Two clicks give two boxes. The guard catches inside the slot, so the exception never leaves
  // the signal and the button keeps working.
  void failureInAClickHandlerBecomesOneBox() {
    BoxRecorder boxes;
    QPushButton button("x");
    QObject::connect(&button, &QPushButton::clicked, &button,
                     [] { framework::guarded([] { throw std::runtime_error("kaputt"); }); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(boxes.errors, (QStringList{"kaputt", "kaputt"}));
  }

  void pumpRunsPostedWorkAndTheHook() {
    int hooked = 0;
    framework::ScopedPumpHook pumpHook([&] { ++hooked; });
    bool ran = false;
    // A queued invocation only runs when events are processed, so ran shows that
    // processPendingEvents dispatched it. The hook is expected to run exactly once per call.
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    framework::processPendingEvents();
    QVERIFY(ran);
    QCOMPARE(hooked, 1);
  }

  void tickCounterCanBeReplaced() {
    {
      // While the scoped source lives, tickCount returns its value. Leaving the block restores the
      // real counter.
      framework::ScopedTickSource tickSource([] { return 0xFFFFFFF0u; });
      QCOMPARE(framework::tickCount(), 0xFFFFFFF0u);
    }
    const std::uint32_t a = framework::tickCount();
    QTest::qWait(20);
    // The difference is taken in unsigned 32-bit arithmetic, so it stays right across a wrap: from
    // a = 4294967290 to a later reading of 10 it is 16. The check against 15 leaves 5 ms of slack
    // below the 20 ms wait.
    QVERIFY(static_cast<std::uint32_t>(framework::tickCount() - a) >= 15);
  }

  void listOwnsItsObjects() {
    int alive = 0;
    {
      framework::OwningStringList<Counted> list;
      list.add("a", std::make_unique<Counted>(alive));
      // A duplicate string is stored as a second entry, not merged with the first.
      list.add("a", std::make_unique<Counted>(alive));
      QCOMPARE(list.count(), 2);
      QCOMPARE(list.string(1), std::string("a"));
      QCOMPARE(alive, 2);
    }
    // Leaving the scope destroyed the list and, with it, both objects it owned.
    QCOMPARE(alive, 0);
  }

  void glyphCells_data() {
    QTest::addColumn<int>("cells");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QColor>("shown");
    // With three cells, the first is the normal look, the second the disabled look and the third
    // the pressed look. With two cells there is no pressed cell, so a pressed button shows the
    // first.
    QTest::newRow("three, normal") << 3 << true << false << QColor(Qt::red);
    QTest::newRow("three, disabled") << 3 << false << false << QColor(Qt::gray);
    QTest::newRow("three, pressed") << 3 << true << true << QColor(Qt::blue);
    QTest::newRow("two, disabled") << 2 << false << false << QColor(Qt::gray);
    QTest::newRow("two, pressed") << 2 << true << true << QColor(Qt::red);
  }

  void glyphCells() {
    QFETCH(int, cells);
    QFETCH(bool, enabled);
    QFETCH(bool, down);
    QFETCH(QColor, shown);
    framework::GlyphButton button;
    button.setGlyph(cells == 3 ? strip({Qt::red, Qt::gray, Qt::blue}) : strip({Qt::red, Qt::gray}));
    button.setNumGlyphs(cells);
    button.setEnabled(enabled);
    button.setDown(down);
    // Whatever the cell count, the current cell is one 16x16 slice of the strip, not the whole
    // strip.
    QCOMPARE(button.currentCell().size(), QSize(16, 16));
    QCOMPARE(centre(button.currentCell()), shown);
  }

  void oneCellIsTheWholePicture() {
    framework::GlyphButton button;
    QPixmap picture(48, 16);
    picture.fill(Qt::green);
    button.setGlyph(picture);
    QCOMPARE(button.currentCell().size(), QSize(48, 16));
    button.setEnabled(false);
    QCOMPARE(button.currentCell().size(), QSize(48, 16));
    // A single cell has no disabled picture of its own, so the disabled look is computed from the
    // whole picture: same size, different colour.
    QVERIFY(centre(button.currentCell()) != QColor(Qt::green));  // derived disabled look
  }

  void memoKeepsLinesAsAdded() {
    framework::Memo memo;
    QCOMPARE(memo.lines(), QStringList());
    memo.addLine("");
    // Empty lines and inner or trailing blanks are kept exactly as given.
    memo.addLine("zwei  Blanks ");
    QCOMPARE(memo.lines(), (QStringList{"", "zwei  Blanks "}));
    memo.clearLines();
    QCOMPARE(memo.lines(), QStringList());
  }
};

QTEST_MAIN(FrameworkTest)
#include "tst_framework.moc"
