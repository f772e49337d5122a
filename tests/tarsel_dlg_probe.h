// The one window tests have into the control dialog's members. Every test file that needs it
// includes this header; a second definition elsewhere would break the one-definition rule.
#pragma once

#include "app/tarsel_dlg.h"

class TarselDlgProbe {
 public:
  static CIniFile& Ini(CTarselDlg& dlg) { return dlg.m_ini; }
  static ProxyValueSet& SavedProxy(CTarselDlg& dlg) { return dlg.m_savedProxy; }
};
