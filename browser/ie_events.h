// CIEEvents: the event sink that hears the started browser quit and tells its dialog.
#pragma once

#include "framework/cmd_target.h"

class CTarselDlg;

class CIEEvents : public CCmdTarget {
 public:
  explicit CIEEvents(CTarselDlg* pDlg);
  ~CIEEvents() override;

  static const char* const kClassName;  // run-time class name: "CIEEvents", base CCmdTarget

 protected:
  const AFX_MSGMAP* GetMessageMap() const override;
  const AFX_DISPMAP* GetDispatchMap() const override;

 private:
  void OnQuit();

  CTarselDlg* m_pDlg;  // not owned

  static const AFX_DISPMAP_ENTRY dispatchEntries[];
  static const AFX_DISPMAP dispatchMap;
};
