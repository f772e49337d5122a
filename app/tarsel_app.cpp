#include "app/tarsel_app.h"

#include "app/tarsel_dlg.h"
#include "platform/api.h"

CTarselApp theApp;

const AFX_MSGMAP_ENTRY CTarselApp::messageEntries[] = {
    {WM_COMMAND, ID_HELP, &AfxCommandThunk<&CWinApp::OnHelp>},
};
const AFX_MSGMAP CTarselApp::messageMap{&CWinApp::messageMap, messageEntries};

CTarselApp::CTarselApp() = default;

const AFX_MSGMAP* CTarselApp::GetMessageMap() const { return &messageMap; }

BOOL CTarselApp::InitInstance() {
  InitCommonControls();
  CWinApp::InitInstance();
  AfxEnableControlContainer();

  {
    CTarselDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
  }
  m_pMainWnd = nullptr;

  // The dialog has ended: the application ends with it, without a message loop of its own.
  return FALSE;
}
