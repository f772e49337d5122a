// The one window tests have into the control dialog's members. Every test file that needs it
// includes this header; a second definition elsewhere would break the one-definition rule.
#pragma once

#include "app/tarsel_dlg.h"

class TarselDlgProbe {
 public:
  static CIniFile& Ini(CTarselDlg& dlg) { return dlg.m_ini; }
  // As if the dialog's run had died: its teardown has nothing of the user's to write back.
  static void ForgetSwitch(CTarselDlg& dlg) { dlg.m_bProxySaved = false; }
};
