// halvorn-operator: puts Halvorn's main window up and does what an operator would, with
// real clicks and keys, then reports what the window shows.
//
//   halvorn-operator [--tree NAME] --context FULLNAME [--subtree]
//                    [--refuse consent|confirmation] [--cancel-after N] [--screenshot FILE]
//
// stdout: "error: TEXT" for each error box as it appears (closed with OK), "message: TEXT"
// for each notice; after the run "list: LINE" for each line of the progress list and
// "status: TEXT" for the status bar's first panel.
// Exit: 0 every step could be performed and the run ended without an error box; 2 wrong
// command line; 3 a step could not be performed (the reason on stderr); 4 the window
// showed an error box during the run: the run failed.
#include "app/HaftungsZustimmung.h"
#include "app/HalvornAusfuehren.h"
#include "app/Halvorn_U.h"
#include "browser/OUBrowser_U.h"
#include "framework/Application.h"
#include "ndk/ndk_u.h"
#include "ndk/treeSelect_u.h"
#include "nwclient/Text.h"

#include <QCommandLineParser>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr int kWrongCommandLine = 2;
constexpr int kStepFailed = 3;
constexpr int kRunFailed = 4;

// Set once the run button has been pressed; error boxes from then on are the run's.
bool runStarted = false;
int runErrors = 0;

void out(const QString& line) {
  std::fputs((line + '\n').toUtf8().constData(), stdout);
  std::fflush(stdout);
}

struct Options {
  QString tree;
  QString context;
  bool subtree = false;
  QString refuse;
  int cancelAfter = 0;
  QString screenshot;
};

std::optional<Options> parse(const QStringList& arguments, QString& problem) {
  QCommandLineParser parser;
  parser.setApplicationDescription("Drives Halvorn's main window as an operator would.");
  parser.addHelpOption();
  const QCommandLineOption tree("tree", "Answer the tree selection with NAME.", "NAME");
  const QCommandLineOption context("context", "Choose the entry FULLNAME as start context.", "FULLNAME");
  const QCommandLineOption subtree("subtree", "Tick 'Gesamten Teilbaum durchsuchen'.");
  const QCommandLineOption refuse("refuse", "Answer that dialog with its refusal.", "consent|confirmation");
  const QCommandLineOption cancelAfter("cancel-after", "Cancel the run once the list holds N lines.", "N");
  const QCommandLineOption screenshot("screenshot", "Save a PNG of the main window after the run.", "FILE");
  parser.addOptions({tree, context, subtree, refuse, cancelAfter, screenshot});
  if (!parser.parse(arguments)) {
    problem = parser.errorText();
    return std::nullopt;
  }
  if (parser.isSet("help")) {
    out(parser.helpText());
    std::exit(0);
  }
  if (!parser.positionalArguments().isEmpty()) {
    problem = "unexpected argument: " + parser.positionalArguments().first();
    return std::nullopt;
  }
  Options options;
  options.tree = parser.value(tree);
  options.context = parser.value(context);
  options.subtree = parser.isSet(subtree);
  options.refuse = parser.value(refuse);
  options.screenshot = parser.value(screenshot);
  if (options.context.isEmpty()) {
    problem = "--context FULLNAME is required";
    return std::nullopt;
  }
  if (!options.refuse.isEmpty() && options.refuse != "consent" && options.refuse != "confirmation") {
    problem = "--refuse takes consent or confirmation";
    return std::nullopt;
  }
  if (parser.isSet(cancelAfter)) {
    bool ok = false;
    options.cancelAfter = parser.value(cancelAfter).toInt(&ok);
    if (!ok || options.cancelAfter < 1) {
      problem = "--cancel-after takes a number of lines, 1 or more";
      return std::nullopt;
    }
  }
  return options;
}

// A step that cannot be performed ends the operator.
[[noreturn]] void cannot(const QString& reason) {
  std::fputs(("halvorn-operator: " + reason + '\n').toUtf8().constData(), stderr);
  std::fflush(stdout);
  std::_Exit(kStepFailed);
}

void click(QAbstractButton* button, const QString& what) {
  if (!button->isVisible() || !button->isEnabled()) cannot(what + " cannot be pressed: it is disabled");
  QTest::mouseClick(button, Qt::LeftButton);
}

// Runs `action` on the next modal window of type Dialog, inside its modal loop.
template <class Dialog>
void onNext(std::function<void(Dialog*)> action) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        dialog && dialog->isVisible()) {
      timer->stop();
      timer->deleteLater();
      action(dialog);
    }
  });
  timer->start(10);
}

// Error boxes and notices are reported and closed with OK whenever they appear.
void watchBoxes() {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(window);
      if (!box || !box->isVisible() || box->property("reported").toBool()) continue;
      box->setProperty("reported", true);
      const bool error = box->icon() == QMessageBox::Critical;
      if (error && runStarted) ++runErrors;
      out((error ? "error: " : "message: ") + box->text());
      if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        QTest::mouseClick(ok, Qt::LeftButton);
      else
        box->accept();
    }
  });
  timer->start(10);
}

// Equal apart from ASCII letter case.
bool sameName(const QString& a, const QString& b) {
  return nwclient::asciiUpper(a.toStdString()) == nwclient::asciiUpper(b.toStdString());
}

QTreeWidgetItem* itemNamed(QTreeWidget* view, const QString& fullName) {
  for (QTreeWidgetItemIterator it(view); *it; ++it)
    if (sameName((*it)->toolTip(0), fullName)) return *it;
  return nullptr;
}

void clickItem(QTreeWidget* view, QTreeWidgetItem* item) {
  view->scrollToItem(item);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(item).center());
}

// Opens the entries on the way to FULLNAME, clicks it and presses OK.
void chooseContext(TouBrowser* dialog, const QString& fullName) {
  auto* view = dialog->NWBrowse1->findChild<QTreeWidget*>();
  if (!view) cannot("the browse view is missing");
  const QStringList parts = fullName.split('\\');
  // NDS: "" TREE A B ... : the entries on the way are the prefixes from the tree on.
  for (int count = 3; count <= parts.size(); ++count) {
    const QString prefix = parts.mid(0, count).join('\\');
    QTreeWidgetItem* item = itemNamed(view, prefix);
    if (!item) {
      if (count < parts.size()) continue;  // the view may start below the tree root
      QTest::mouseClick(dialog->CancelBtn, Qt::LeftButton);
      cannot("no entry " + fullName + " in the browse view");
    }
    clickItem(view, item);
    if (!item->isExpanded() && count < parts.size()) item->setExpanded(true);
  }
  if (!dialog->OKBtn->isEnabled()) {
    QTest::mouseClick(dialog->CancelBtn, Qt::LeftButton);
    cannot(fullName + " cannot be chosen as start context");
  }
  QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
}

}  // namespace

int main(int argc, char** argv) {
  framework::Application application(argc, argv);
  QString problem;
  const std::optional<Options> options = parse(QCoreApplication::arguments(), problem);
  if (!options) {
    std::fputs(("halvorn-operator: " + problem + "\n").toUtf8().constData(), stderr);
    return kWrongCommandLine;
  }
  watchBoxes();

  bool treeAsked = false;
  onNext<TTreeSelect>([&](TTreeSelect* dialog) {
    treeAsked = true;
    if (!options->tree.isEmpty()) {
      const int index = [&] {
        for (int i = 0; i < dialog->ComboBox1->count(); ++i) {
          const QString item = dialog->ComboBox1->itemText(i);
          if (sameName(item, options->tree) || sameName(item, "NDS:\\\\" + options->tree)) return i;
        }
        return -1;
      }();
      if (index < 0) cannot("no tree " + options->tree + " is attached");
      dialog->ComboBox1->setCurrentIndex(index);
    }
    click(dialog->Button1, "OK of the tree selection");
  });

  TForm1 Form1;
  Form1.show();
  if (!QTest::qWaitForWindowExposed(&Form1)) cannot("the main window does not show");
  if (!treeAsked && !options->tree.isEmpty() && NDK &&
      !sameName(QString::fromStdString(NDK->TreeRoot()), "NDS:\\\\" + options->tree) &&
      !sameName(QString::fromStdString(NDK->TreeRoot()), options->tree))
    cannot("no tree " + options->tree + " is attached");

  onNext<TouBrowser>([&](TouBrowser* dialog) { chooseContext(dialog, options->context); });
  click(Form1.BuContext, "The context button");
  if (!sameName(QString::fromStdString(Form1.FContext), options->context))
    cannot("the start context could not be chosen");
  if (options->subtree && !Form1.ChSub->isChecked()) click(Form1.ChSub, "The subtree check box");

  onNext<TFZustimmung>([&](TFZustimmung* consent) {
    if (options->refuse == "consent") {
      click(consent->CancelBtn, "Nein");
      return;
    }
    onNext<TFAusfuehren>([&](TFAusfuehren* confirmation) {
      click(options->refuse == "confirmation" ? confirmation->CancelBtn : confirmation->OKBtn,
            "The confirmation's button");
    });
    click(consent->OKBtn, "Ja");
  });
  if (options->cancelAfter > 0) {
    auto* watcher = new QTimer(&Form1);
    QObject::connect(watcher, &QTimer::timeout, watcher, [&, watcher] {
      if (Form1.ListBox1->count() >= options->cancelAfter &&
          Form1.buAusfuehren->text() == QStringLiteral("&Abbrechen")) {
        watcher->stop();
        click(Form1.buAusfuehren, "The cancel button");
      }
    });
    watcher->start(5);
  }
  runStarted = true;
  click(Form1.buAusfuehren, "The run button");  // returns when the run has ended
  QCoreApplication::processEvents();

  for (int i = 0; i < Form1.ListBox1->count(); ++i) out("list: " + Form1.ListBox1->item(i)->text());
  out("status: " + Form1.StatusBar1->panelText(0));
  if (!options->screenshot.isEmpty() && !Form1.grab().save(options->screenshot))
    cannot("cannot write " + options->screenshot);
  return runErrors > 0 ? kRunFailed : 0;
}
