#pragma once

#include "framework/ImageList.h"
#include "ui_Halvorn_U.h"

#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

// The main window: the start context and the subtree option, the run button, the progress
// list and the status bar; the owner-assignment run and the home directory walk.
class TForm1 : public QWidget, public Ui::TForm1 {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate; its failures are shown and the window is
  // still shown.
  TForm1();
  ~TForm1() override;

  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void SetRunButtonGlyph(const QPixmap* glyph);

  void buAusfuehrenClick(QObject* Sender);
  void RunOwnerAssignment();

  void ProcessHomeDirectory(const std::string& path);

  void BuContextClick(QObject* Sender);

  framework::ImageList* ImageList1 = nullptr;

 protected:
  // Closing the window during a run asks the run to end, as the cancel button does; the
  // window closes once the run has ended.
  void closeEvent(QCloseEvent* event) override;

 public:
  std::unique_ptr<QPixmap> FCancelGlyph;
  std::unique_ptr<QPixmap> FRunGlyph;
  bool FCancelled = false;
  std::string FContext;
  std::string FCurrentUser;

 private:
  void WalkDirectory(std::string dir);
  void ScrollToLastLine();
  bool RunIsActive() const;

  bool closeRequested_ = false;
};

// True exactly when the file system reports the path as a directory.
bool IsDirectory(const std::string& path);

// Waits `milliseconds` on the tick counter, pumping events all the while.
void Delay(std::uint32_t milliseconds);
