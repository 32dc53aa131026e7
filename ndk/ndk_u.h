#pragma once

#include "framework/ImageList.h"
#include "framework/OwningStringList.h"
#include "ndk/NWDirLib_TLB.h"
#include "ndk/NWSessLib_TLB.h"
#include "ndk/NWUsrGrpLib_TLB.h"
#include "ndk/NWVolAdmLib_TLB.h"
#include "ui_ndk_u.h"

#include <QWidget>
#include <cstdint>
#include <string>

// One object found by a search: its full name exactly as the search reported it.
class TNDSObj {
 public:
  explicit TNDSObj(std::string fullName) : FFullName(std::move(fullName)) {}
  std::string FFullName;
};

// The result list: dotted names, each carrying its TNDSObj; the list owns its records.
using TResultList = framework::OwningStringList<TNDSObj>;

// The directory-access object: a form that is never shown, hosting the directory
// controls and the class image list. Every directory and file-owner operation of the
// program goes through it.
class TNDK : public QWidget, public Ui::TNDK {
  Q_OBJECT

 public:
  // Builds the form with its controls (a control that cannot be created makes this
  // throw), then runs FormCreate, whose failures are shown and leave the defaults.
  explicit TNDK(QWidget* owner);

  framework::ImageList* ImageList = nullptr;

  void FormCreate(QObject* Sender);
  std::string TreeRoot();
  void ComputeTreeRoot();

  void SetSubtreeSearch(bool subtree);
  void SearchObjects(const std::string& context, const std::string& text, const std::string& className,
                     TResultList* list);
  void NWDir1SearchCompleted(QObject* Sender, const nwclient::Variant& Results);

  std::string GetObjectClass(const std::string& name);
  void SetFilters(const std::string& filter);
  std::string ReadAttribute(const std::string& name, const std::string& attribute);
  void SetFileOwner(const std::string& path, const std::string& owner);

  // Pure conversions; they touch no control and no state.
  static std::string ToDottedName(const std::string& fullName);
  static int ClassImageIndex(const std::string& className);
  static std::string ResolveHomePath(const std::string& value);
  static std::string VolumeRoot(const std::string& path);

  bool FSearching = false;
  std::int32_t FSearchScope = 2;
  std::string FTreeRoot;
  TResultList* FResultList = nullptr;  // not owned
};

// The one instance, created and owned by the main window.
extern TNDK* NDK;
