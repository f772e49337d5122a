// The control dialog's system commands: its own About entry, and everything else as in any
// dialog.
#include "app/about_dlg.h"
#include "app/tarsel_dlg.h"
#include "res/resource.h"

void CTarselDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  // The system keeps the four low bits of a command for itself, so any of 0x0010 to 0x001F
  // is the About entry.
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else {
    Default();
  }
}
