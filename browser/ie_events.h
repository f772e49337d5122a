// CIEEvents: the event sink that hears the started browser quit and tells its dialog.
#pragma once

#include "framework/cmd_target.h"

class CTarselDlg;

class CIEEvents : public CCmdTarget {
 public:
  static const CRuntimeClass classCIEEvents;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCIEEvents; }

  explicit CIEEvents(CTarselDlg* pDlg);
  ~CIEEvents() override;

 protected:
  const AFX_MSGMAP* GetMessageMap() const override;
  const AFX_DISPMAP* GetDispatchMap() const override;

 private:
  void OnQuit();

  CTarselDlg* m_pDlg;  // not owned

  static const AFX_DISPMAP_ENTRY dispatchEntries[];
  static const AFX_DISPMAP dispatchMap;
};
