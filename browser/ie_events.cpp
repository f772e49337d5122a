#include "browser/ie_events.h"

#include "app/tarsel_dlg.h"

const CRuntimeClass CIEEvents::classCIEEvents{"CIEEvents", &CCmdTarget::classCCmdTarget};

CIEEvents::CIEEvents(CTarselDlg* pDlg) : m_pDlg(pDlg) {
  // The browser reaches the sink only through IDispatch, driven by the dispatch map below.
  EnableAutomation();
}

CIEEvents::~CIEEvents() = default;

const AFX_MSGMAP* CIEEvents::GetMessageMap() const {
  static const AFX_MSGMAP map{CCmdTarget::GetMessageMap(), {}};
  return &map;
}

// Of the browser's events only its quit is heard; the rest answer DISP_E_MEMBERNOTFOUND.
const AFX_DISPMAP_ENTRY CIEEvents::dispatchEntries[] = {
    {"OnQuit", DISPID_ONQUIT, VT_EMPTY, &AfxDispatchThunk<&CIEEvents::OnQuit>},
};

const AFX_DISPMAP CIEEvents::dispatchMap{nullptr, dispatchEntries};

const AFX_DISPMAP* CIEEvents::GetDispatchMap() const { return &dispatchMap; }

void CIEEvents::OnQuit() { m_pDlg->OnIEQuit(); }
