/*
 * Context browser dialog. The constructor runs FormCreate, which resets Base, ClassFilter,
 * AllowedClasses and AllowRoot, so the caller sets them after construction and before exec. On a
 * show the program asks for, Base is resolved ("[Root]" becomes the tree root) and the browse
 * control is fed from NDK's directory object. Each click on an entry shows its dotted name and
 * decides, by the class rule and the root rule, whether OK is enabled and Selection is set.
 */
#include "browser/OUBrowser_U.h"

#include "framework/ErrorBox.h"
#include "framework/Finally.h"
#include "framework/Forms.h"
#include "framework/HandlerGuard.h"
#include "framework/ScreenCursor.h"
#include "ndk/ndk_u.h"
#include "nwclient/Text.h"

#include <QApplication>
#include <QMenu>
#include <QShowEvent>

using nwclient::asciiUpper;

TouBrowser::TouBrowser(QWidget* owner) : QDialog(owner) {
  setupUi(this);
  framework::setDialogButtons(this);
  framework::setFixedBorder(this);
  framework::centreOnScreen(this);
  QPalette menu = edAuswahl->palette();
  menu.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
  edAuswahl->setPalette(menu);
  NWBrowse1->OnEntryClicked = [this](QObject* sender, const INWNetworkName& entry) {
    NWBrowse1EntryClicked(sender, entry);
  };
  framework::guarded([this] { FormCreate(this); });
}

void TouBrowser::FormCreate(QObject*) {
  OKBtn->setEnabled(false);
  Base.clear();
  LaHinweis->setText(QString());
  ClassFilter.clear();
  AllowedClasses.clear();
  Selection.clear();
  AllowRoot = true;
  FExpandMode = 0;
}

void TouBrowser::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) framework::guarded([this] { FormShow(this); });
}

void TouBrowser::FormShow(QObject*) {
  if (Base.empty()) {
    framework::showMessage(QString::fromUtf8("Fehler: Base nicht gewählt."));
    // The dialog ends with Cancel as soon as its modal loop runs.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    return;
  }
  // Compared upper-cased, so any spelling such as "[root]" means the tree root.
  if (asciiUpper(Base) == "[ROOT]") Base = NDK->TreeRoot();
  InitBrowse();
}

void TouBrowser::InitBrowse() {
  framework::showHourglass();
  // The cursor is reset on every way out, also when one of the NDK calls throws.
  framework::Finally reset([] { framework::resetCursor(); });
  NDK->SetFilters(ClassFilter);
  NDK->NWDir1->SetFullName(Base);
  NWBrowse1->SetDirectorySource(NDK->NWDir1->DefaultInterface());
  NWBrowse1->SetExpandMode(FExpandMode);
}

void TouBrowser::NWBrowse1EntryClicked(QObject*, const INWNetworkName& Entry) {
  const std::string U = asciiUpper(Entry.FullName());
  edAuswahl->setText(QString::fromStdString(NDK->ToDottedName(U)));
  const std::string C = asciiUpper(NDK->GetObjectClass(Entry.FullName()));
  // Class rule: with a non-empty list, the class followed by a comma must occur in the upper-cased
  // list with a comma appended. For example, class USER with AllowedClasses "User,Group" looks for
  // "USER," in "USER,GROUP," and finds it; the appended comma lets the last entry match too.
  if (!AllowedClasses.empty()) {
    const std::string wanted = C + ",";
    const std::string allowed = asciiUpper(AllowedClasses) + ",";
    if (allowed.find(wanted) == std::string::npos) {
      OKBtn->setEnabled(false);
      Selection.clear();
      return;
    }
  }
  OKBtn->setEnabled(true);
  Selection = Entry.FullName();
  // Root rule: without AllowRoot, neither the Base entry itself nor any entry of class Top can be
  // chosen; both sides are compared upper-cased.
  if (AllowRoot) return;
  if (U == asciiUpper(Base) || C == "TOP") {
    OKBtn->setEnabled(false);
    Selection.clear();
  }
}

void TouBrowser::SetHint(const QString& hint) { LaHinweis->setText(hint); }

void TouBrowser::SetLegendImage(int which, const std::string& className) {
  const QPixmap bitmap = NDK->ImageList->copyImage(NDK->ClassImageIndex(className));
  if (which == 1)
    Image1->setPixmap(bitmap.copy());
  else if (which == 2)
    Image2->setPixmap(bitmap.copy());
}

void TouBrowser::SetExpandMode(std::uint32_t mode) {
  // Any mode above 2 falls back to 0.
  FExpandMode = mode <= 2 ? static_cast<std::int32_t>(mode) : 0;
}
