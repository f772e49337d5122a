// CTarselApp: builds the control dialog, runs it, and lets the process end after it.
#pragma once

#include "framework/win_app.h"

class CTarselApp : public CWinApp {
 public:
  CTarselApp();
  BOOL InitInstance() override;

 protected:
  const AFX_MSGMAP* GetMessageMap() const override;

 private:
  static const AFX_MSGMAP_ENTRY messageEntries[];
  static const AFX_MSGMAP messageMap;
};

extern CTarselApp theApp;
