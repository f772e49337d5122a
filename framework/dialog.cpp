#include "framework/dialog.h"

#include <string>

#include "framework/win_app.h"
#include "platform/api.h"
#include "platform/resources.h"

const CRuntimeClass CDialog::classCDialog{"CDialog", &CWnd::classCWnd};

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

std::intptr_t CDialog::DoModal() {
  const platform::DialogTemplate* dialog = platform::FindDialogTemplate(m_nIDTemplate);
  if (dialog == nullptr) {
    AfxReportError("dialog template " + std::to_string(m_nIDTemplate) + " is missing");
    return -1;
  }
  // A dialog without a parent is owned by the application's main window, unless it is that window.
  HWND owner = nullptr;
  if (m_pParentWnd != nullptr) {
    owner = m_pParentWnd->m_hWnd;
  } else if (CWnd* main = AfxGetMainWnd(); main != nullptr && main != this) {
    owner = main->m_hWnd;
  }

  m_nModalResult = -1;
  m_bEnded = false;
  HWND hwnd = ::CreateDialogWindow(*dialog, owner, &CWnd::AfxWndProc);
  if (hwnd == nullptr) {
    AfxReportError("the window of dialog " + std::to_string(m_nIDTemplate) + " could not be created");
    return -1;
  }
  Attach(hwnd);

  OnInitDialog();
  if (!m_bEnded) ::RunModalLoop(hwnd);

  OnDestroy();
  Detach();
  ::DestroyWindow(hwnd);
  return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
  // A run that is already ending stays ended; only the first end stops the loop.
  if (m_bEnded) return;
  m_nModalResult = nResult;
  m_bEnded = true;
  if (m_hWnd != nullptr) ::EndModalLoop(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() { return TRUE; }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) { return CWnd::WindowProc(message, wParam, lParam); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (CWnd::OnCommand(wParam, lParam)) return TRUE;
  switch (static_cast<int>(wParam & 0xFFFF)) {
    case IDOK:
      OnOK();
      return TRUE;
    case IDCANCEL:
      OnCancel();
      return TRUE;
    default:
      // Commands the dialog does not know go on to the application (help, for one).
      if (CWinApp* app = AfxGetApp(); app != nullptr) return app->OnWndMsg(WM_COMMAND, wParam, lParam, nullptr);
      return FALSE;
  }
}
