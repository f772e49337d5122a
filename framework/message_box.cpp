/*
 * Shows message boxes over the application's main window and fills texts from the string table.
 * The overload taking a string id loads the text and leaves the showing to the other.
 */
#include "framework/message_box.h"

#include "framework/win_app.h"
#include "framework/wnd.h"
#include "platform/api.h"
#include "platform/resources.h"

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
  if ((nType & MB_ICONMASK) == 0) nType |= MB_ICONEXCLAMATION;
  CWinApp* app = AfxGetApp();
  // Without a named application the caption is empty.
  const char* caption = app != nullptr && app->m_pszAppName != nullptr ? app->m_pszAppName : "";
  CWnd* main = AfxGetMainWnd();
  return MessageBoxA(main != nullptr ? main->m_hWnd : nullptr, lpszText, caption, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString text;
  // A missing string still gives a box, with empty text.
  text.LoadString(nIDPrompt);
  return AfxMessageBox(text.c_str(), nType, nIDHelp);
}

void AfxFormatString2(CString& rString, UINT nIDS, LPCSTR lpsz1, LPCSTR lpsz2) {
  CString format;
  format.LoadString(nIDS);
  rString = platform::FillInserts(format, lpsz1, lpsz2);
}
