// CTarselApp: builds the control dialog, runs it, and lets the process end after it.
#pragma once

#include "framework/win_app.h"

class CTarselApp : public CWinApp {
 public:
  CTarselApp();
  BOOL InitInstance() override;
  // Not 0 when the user's proxy values could not be put back at the end of the run.
  int ExitInstance() override;

  // The dialog's teardown could not put the user's proxy values back.
  void OnProxyNotRestored() { m_bProxyNotRestored = true; }

 protected:
  const AFX_MSGMAP* GetMessageMap() const override;

 private:
  static const AFX_MSGMAP_ENTRY messageEntries[];
  static const AFX_MSGMAP messageMap;

  bool m_bProxyNotRestored = false;
};

extern CTarselApp theApp;
