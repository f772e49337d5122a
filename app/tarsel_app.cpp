#include "app/tarsel_app.h"

#include "app/tarsel_dlg.h"
#include "platform/api.h"
#include "platform/resources.h"
#include "res/tarsel_resources.h"

CTarselApp theApp;

const AFX_MSGMAP_ENTRY CTarselApp::messageEntries[] = {
    {WM_COMMAND, ID_HELP, &AfxCommandThunk<&CWinApp::OnHelp>},
};
const AFX_MSGMAP CTarselApp::messageMap{&CWinApp::messageMap, messageEntries};

CTarselApp::CTarselApp() {
  // Strings, templates, the placeholder page and the icon come from the program's own module.
  platform::SetResourceModule(&TarselResources());
}

const AFX_MSGMAP* CTarselApp::GetMessageMap() const { return &messageMap; }

BOOL CTarselApp::InitInstance() {
  m_bProxyNotRestored = false;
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

int CTarselApp::ExitInstance() { return m_bProxyNotRestored ? 1 : 0; }
