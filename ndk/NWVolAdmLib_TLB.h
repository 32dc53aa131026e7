#pragma once

#include "ndk/OleControl.h"

#include <string>

// A file entry of NWVolAdm.
class INWFileEntry {
 public:
  explicit INWFileEntry(nwclient::DispatchPtr entry) : entry_(std::move(entry)) {}
  void SetOwnerName(const std::string& owner) const;

 private:
  nwclient::DispatchPtr entry_;
};

// Adapter of the NWVolAdm control: a volume and the entries of its files.
class TNWVolAdm : public TOleControl {
  Q_OBJECT

 public:
  explicit TNWVolAdm(QWidget* parent);

  void SetFullName(const std::string& volumeRoot);
  INWFileEntry FileEntry(const std::string& path);
};
