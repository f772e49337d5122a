// CAboutDlg: the About box, all of it in its template.
#pragma once

#include "framework/dialog.h"

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();

 protected:
  const AFX_MSGMAP* GetMessageMap() const override;

 private:
  static const AFX_MSGMAP messageMap;
};
