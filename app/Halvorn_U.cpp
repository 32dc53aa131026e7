#include "app/Halvorn_U.h"

#include "app/HaftungsZustimmung.h"
#include "app/HalvornAusfuehren.h"
#include "browser/OUBrowser_U.h"
#include "framework/Application.h"
#include "framework/EventPump.h"
#include "framework/Finally.h"
#include "framework/Forms.h"
#include "framework/HandlerGuard.h"
#include "framework/TickCounter.h"
#include "halvorn_version.h"
#include "ndk/ndk_u.h"
#include "nwclient/FileFunctions.h"
#include "nwclient/OwnerRules.h"

#include <QCloseEvent>
#include <exception>
#include <vector>

namespace {

constexpr std::uint32_t kAllEntries = 63;  // read-only, hidden, system, volume, directory, archive

QString text(const std::string& value) { return QString::fromStdString(value); }

// "%-40s %-s": the name padded with blanks to at least 40 characters (a longer one is
// not cut), one blank, then the value.
QString userLine(const std::string& name, const std::string& value) {
  QString line = text(name);
  if (line.size() < 40) line += QString(40 - line.size(), QLatin1Char(' '));
  return line + QLatin1Char(' ') + text(value);
}

}  // namespace

TForm1::TForm1() {
  setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  framework::setFixedBorder(this);
  framework::centreOnScreen(this);

  ImageList1 =
      new framework::ImageList(this, QSize(48, 16), {":/run.png", ":/cancel.png", ":/context_run.png"});
  BuContext->setGlyph(QPixmap(":/context.png"));
  BuContext->setNumGlyphs(2);
  StatusBar1->addPanel(150);
  StatusBar1->addPanel(50, Qt::AlignRight | Qt::AlignVCenter);
  StatusBar1->setPanelText(1, QStringLiteral("Freeware - Halvorn " HALVORN_VERSION ", GPL-3.0-or-later"));
  ListBox1->setFont(framework::fixedFont());
  framework::setItemHeight(ListBox1, 14);
  // Each line whole: the home value at its end is what the list is read for.
  ListBox1->setTextElideMode(Qt::ElideNone);
  ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette silver = ListBox1->palette();
  silver.setColor(QPalette::Base, QColor(192, 192, 192));
  ListBox1->setPalette(silver);

  connect(buAusfuehren, &QAbstractButton::clicked, this, [this] {
    framework::guarded([this] { buAusfuehrenClick(buAusfuehren); });
    // A close asked for during the run: now that it has ended (and its failure, if any,
    // has been shown), the window closes.
    if (closeRequested_ && !RunIsActive()) close();
  });
  connect(BuContext, &QAbstractButton::clicked, this,
          [this] { framework::guarded([this] { BuContextClick(BuContext); }); });

  framework::guarded([this] { FormCreate(this); });
  if (!NDK || FContext.empty()) {
    // Without the directory-access object, or without a tree, there is nothing to browse
    // or run; the error box has said why and what to do.
    BuContext->setEnabled(false);
    buAusfuehren->setEnabled(false);
  }
}

TForm1::~TForm1() {
  framework::guarded([this] { FormDestroy(this); });
}

void TForm1::FormCreate(QObject*) {
  setWindowTitle(QStringLiteral("Halvorn - User als Owner von Dateien eintragen     19.02.03/Lb."));
  NDK = new TNDK(this);
  FContext = NDK->TreeRoot();
  FCancelGlyph = std::make_unique<QPixmap>(ImageList1->copyImage(1));
  FRunGlyph = std::make_unique<QPixmap>(ImageList1->copyImage(0));
  SetRunButtonGlyph(FRunGlyph.get());
  buAusfuehren->setEnabled(false);
  QPalette colours = ListBox1->palette();
  colours.setColor(QPalette::Base, palette().color(QPalette::Window));
  ListBox1->setPalette(colours);
}

void TForm1::FormDestroy(QObject*) {
  delete NDK;
  NDK = nullptr;
  FCancelGlyph.reset();
  FRunGlyph.reset();
}

void TForm1::SetRunButtonGlyph(const QPixmap* glyph) {
  buAusfuehren->setGlyph(glyph ? *glyph : QPixmap());
  if (glyph == FRunGlyph.get()) {
    buAusfuehren->setText(QStringLiteral("&Ausfuehren"));
    buAusfuehren->setNumGlyphs(1);
  } else {
    buAusfuehren->setText(QStringLiteral("&Abbrechen"));
    buAusfuehren->setNumGlyphs(3);
  }
}

bool TForm1::RunIsActive() const { return buAusfuehren->text() == QStringLiteral("&Abbrechen"); }

void TForm1::closeEvent(QCloseEvent* event) {
  if (!RunIsActive()) {
    QWidget::closeEvent(event);
    return;
  }
  closeRequested_ = true;
  buAusfuehren->setEnabled(false);
  FCancelled = true;
  event->ignore();
}

void TForm1::buAusfuehrenClick(QObject*) {
  if (RunIsActive()) {
    buAusfuehren->setEnabled(false);
    FCancelled = true;
    return;
  }

  bool accepted = false;
  {
    auto FZustimmung = std::make_unique<TFZustimmung>(this);
    FZustimmung->move(x() + 230, y() + 130);
    accepted = FZustimmung->exec() == QDialog::Accepted;
  }
  if (!accepted) return;

  bool confirmed = false;
  {
    auto FAusfuehren = std::make_unique<TFAusfuehren>(this);
    FAusfuehren->move(x() + 230, y() + 130);
    FAusfuehren->Memo1->clearLines();
    FAusfuehren->Memo1->addLine(QString::fromUtf8("Für alle Benutzer im Kontext"));
    FAusfuehren->Memo1->addLine(EdContext->text());
    if (ChSub->isChecked()) FAusfuehren->Memo1->addLine(QStringLiteral("und im gesamten Teilbaum"));
    FAusfuehren->Memo1->addLine(QStringLiteral("wird der Benutzer als Owner bei Dateien eingetragen"));
    FAusfuehren->Memo1->addLine(QString());
    FAusfuehren->Memo1->addLine(QStringLiteral("(Die Anwendung erfolgt auf eigene Gefahr!)"));
    confirmed = FAusfuehren->exec() == QDialog::Accepted;
  }
  if (!confirmed) return;

  SetRunButtonGlyph(FCancelGlyph.get());
  RunOwnerAssignment();
}

void TForm1::RunOwnerAssignment() {
  FCancelled = false;
  auto results = std::make_unique<TResultList>();
  int processed = 0;
  ListBox1->clear();

  std::exception_ptr failure;
  try {
    NDK->SetSubtreeSearch(ChSub->isChecked());
    NDK->SearchObjects(FContext, std::string(), "User", results.get());
    const int count = results->count();
    for (int position = 0; position < count; ++position) {
      framework::processPendingEvents();
      Delay(50);
      if (FCancelled) break;
      FCurrentUser = results->object(position)->FFullName;
      const std::string value = NDK->ReadAttribute(FCurrentUser, "Home Directory");
      if (value.empty()) continue;
      const std::string path = NDK->ResolveHomePath(value);
      // A home is a folder strictly below its volume's root, or it is no home at all.
      if (nwclient::homePathProblem(path) != nwclient::HomeProblem::None || !IsDirectory(path)) continue;
      ProcessHomeDirectory(path);
      ++processed;
      StatusBar1->setPanelText(0, QString::asprintf("%d/%d ", position, results->count()));
      ListBox1->addItem(userLine(NDK->ToDottedName(FCurrentUser), value));
      ScrollToLastLine();
    }
  } catch (...) {
    failure = std::current_exception();
  }

  // The closing block runs once, whatever ended the run; a failure passes on after it.
  NDK->SetSubtreeSearch(true);
  StatusBar1->setPanelText(0, QString::asprintf("%d/%d", processed, results->count()));
  results.reset();
  SetRunButtonGlyph(FRunGlyph.get());
  buAusfuehren->setEnabled(true);
  if (FCancelled) {
    ListBox1->addItem(QStringLiteral("***abgebrochen***"));
  } else {
    ListBox1->addItem(QString(52, QLatin1Char('-')));
    ListBox1->addItem(QString::asprintf("eingetragen bei %d Benutzern", processed));
  }
  ScrollToLastLine();
  if (failure) std::rethrow_exception(failure);
}

void TForm1::ScrollToLastLine() {
  ListBox1->setCurrentRow(ListBox1->count() - 1);
  ListBox1->scrollToBottom();
  ListBox1->clearSelection();
  ListBox1->setCurrentRow(-1);
}

void TForm1::ProcessHomeDirectory(const std::string& path) { WalkDirectory(path); }

// Depth first in enumeration order, each subfolder's whole tree before the next entry of
// its folder. The open levels live on the heap rather than on the call stack, and their
// paths share one text, so that no tree a user can make in a home runs the stack or the
// memory out.
void TForm1::WalkDirectory(std::string dir) {
  struct Level {
    nwclient::FileSearch* search;
    std::size_t end;  // where this level's path ends in `path`
  };
  std::vector<Level> levels;
  framework::Finally close([&levels] {
    for (const Level& level : levels) nwclient::FindClose(level.search);
  });
  std::string path = std::move(dir);
  nwclient::FindData found;
  // Pumps, then opens the folder `path` names; false when it cannot be enumerated.
  auto enter = [&] {
    framework::processPendingEvents();
    if (path.empty() || path.back() != '\\') path += '\\';
    nwclient::FindData first;
    nwclient::FileSearch* search = nwclient::FindFirstFile(path + "*.*", kAllEntries, first);
    if (!search) return false;
    levels.push_back(Level{search, path.size()});
    found = std::move(first);
    return true;
  };
  if (!enter()) return;
  while (!levels.empty()) {
    framework::processPendingEvents();
    path.resize(levels.back().end);
    if (found.name != "." && found.name != "..") {
      using namespace nwclient::file_attribute;
      if ((found.attributes & Directory) == 0) {
        NDK->SetFileOwner(path + found.name, FCurrentUser);
      } else if ((found.attributes & ReparsePoint) == 0) {  // another file system: not the user's
        path += found.name;
        if (enter()) continue;
      }
    }
    while (!levels.empty() && !nwclient::FindNextFile(levels.back().search, found)) {
      nwclient::FindClose(levels.back().search);
      levels.pop_back();
    }
  }
}

void TForm1::BuContextClick(QObject*) {
  auto ouBrowser = std::make_unique<TouBrowser>(this);
  ouBrowser->Base = "[Root]";
  ouBrowser->setWindowTitle(QString::fromUtf8("Startkontext wählen"));
  ouBrowser->SetHint(QString::fromUtf8("Wählen Sie die Organisation oder die Organisatorische Einheit aus."));
  ouBrowser->AllowRoot = false;
  ouBrowser->ClassFilter = "Organizational Unit,Organization,Top";
  ouBrowser->SetLegendImage(1, "Organization");
  ouBrowser->SetLegendImage(2, "Organizational Unit");
  ouBrowser->SetExpandMode(1);
  if (ouBrowser->exec() == QDialog::Accepted) {
    FContext = ouBrowser->Selection;
    buAusfuehren->setEnabled(true);
    EdContext->setText(text(NDK->ToDottedName(FContext)));
  }
}

bool IsDirectory(const std::string& path) {
  if (path.empty()) return false;
  const std::uint32_t attributes = nwclient::GetFileAttributes(path);
  return attributes != nwclient::file_attribute::Invalid &&
         (attributes & nwclient::file_attribute::Directory) != 0;
}

void Delay(std::uint32_t milliseconds) {
  const std::uint32_t start = framework::tickCount();
  while (static_cast<std::uint32_t>(framework::tickCount() - start) < milliseconds)
    framework::processPendingEvents();
}
