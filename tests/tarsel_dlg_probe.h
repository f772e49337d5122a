// The one window tests have into the control dialog's members. Every test file that needs it
// includes this header; a second definition elsewhere would break the one-definition rule.
#pragma once

#include "app/tarsel_dlg.h"

class TarselDlgProbe {
 public:
  static CIniFile& Ini(CTarselDlg& dlg) { return dlg.m_ini; }
  static IWebBrowser2*& Browser(CTarselDlg& dlg) { return dlg.m_pIE; }
  static CIEEvents* Events(CTarselDlg& dlg) { return dlg.m_pEvents; }
  static DWORD& Cookie(CTarselDlg& dlg) { return dlg.m_dwCookie; }
  static ProxyValueSet& SavedProxy(CTarselDlg& dlg) { return dlg.m_savedProxy; }
  static HICON Icon(CTarselDlg& dlg) { return dlg.m_hIcon; }
};
