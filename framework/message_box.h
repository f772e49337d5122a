// Message boxes of the framework and the filling of string-table texts.
#pragma once

#include "framework/cstring.h"

// A modal box owned by the main window, with the application's name as caption; a box
// that asks for no icon gets the warning icon.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));

// String nIDS with every "%1" replaced by lpsz1 and every "%2" by lpsz2.
void AfxFormatString2(CString& rString, UINT nIDS, LPCSTR lpsz1, LPCSTR lpsz2);
