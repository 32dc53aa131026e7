#pragma once

#include "ndk/NWSessLib_TLB.h"
#include "ui_OUBrowser_U.h"

#include <QDialog>
#include <cstdint>
#include <string>

// The context browser: the tree in NWBrowse1, fed by NDK's NWDir1; OK only for an entry
// that passes the class rule and the root rule.
class TouBrowser : public QDialog, public Ui::TouBrowser {
  Q_OBJECT

 public:
  explicit TouBrowser(QWidget* owner);

  void SetHint(const QString& hint);
  void SetLegendImage(int which, const std::string& className);
  void SetExpandMode(std::uint32_t mode);

  void FormCreate(QObject* Sender);
  void FormShow(QObject* Sender);
  void InitBrowse();
  void NWBrowse1EntryClicked(QObject* Sender, const INWNetworkName& Entry);

  std::string Base;
  std::string ClassFilter;
  std::string AllowedClasses;
  std::string Selection;
  bool AllowRoot = true;
  std::int32_t FExpandMode = 0;

 protected:
  void showEvent(QShowEvent* event) override;
};
