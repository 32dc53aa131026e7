#pragma once

#include "ndk/OleControl.h"

// Adapter of the NWUsrGrp control. The program calls none of its members.
class TNWUsrGrp : public TOleControl {
  Q_OBJECT

 public:
  explicit TNWUsrGrp(QWidget* parent);
};
