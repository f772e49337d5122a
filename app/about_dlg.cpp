// The About box: everything it shows is in its template; OK, Escape and the close box are the
// framework's defaults.
#include "app/about_dlg.h"

#include "res/resource.h"

const AFX_MSGMAP CAboutDlg::messageMap{&CDialog::messageMap, {}};

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

const AFX_MSGMAP* CAboutDlg::GetMessageMap() const { return &messageMap; }
