// CWinApp: the application object, and the framework's start of the process.
#pragma once

#include "framework/cmd_target.h"
#include "framework/cstring.h"

class CWnd;

class CWinApp : public CCmdTarget {
 public:
  // Without a name the application is named by the string table's title entry, or else by
  // the program file's name without folder and extension.
  explicit CWinApp(LPCSTR lpszAppName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  // Called once the application's work is done; its result is the process's exit status.
  virtual int ExitInstance();
  void OnHelp();

  CWnd* m_pMainWnd = nullptr;
  CString m_strAppName;
  LPCSTR m_pszAppName = nullptr;
  // The program file's name without folder and extension: what the framework's lines on
  // standard error begin with.
  CString m_strExeName;
  LPCSTR m_pszExeName = nullptr;

 private:
  CString m_strGivenName;
  friend int AfxWinMain();
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetResourceHandle();
// The framework's start: names the application, calls InitInstance, and when that returns
// FALSE ends the application. Returns the process's exit status, ExitInstance's result.
int AfxWinMain();
void AfxEnableControlContainer();
// One line on standard error, "<program>: text", for a failure the framework meets on its own.
void AfxReportError(const CString& text);

constexpr UINT AFX_IDS_APP_TITLE = 0xE000;
