/*
 * Routes messages and automation calls to member handlers by walking static maps from the object's
 * own class towards its bases, and counts the references held on the object. Automation calls
 * enter through the nested IDispatch, which forwards to its owner, so interface and object share
 * one count. That count starts at 1, and by default the object deletes itself when it falls to
 * zero.
 */
#include "framework/cmd_target.h"

namespace {
int g_liveAutomationObjects = 0;
}  // namespace

const CRuntimeClass CCmdTarget::classCCmdTarget{"CCmdTarget", nullptr};

CCmdTarget::CCmdTarget() = default;

CCmdTarget::~CCmdTarget() {
  // After a final release the count is already 0 and nothing is disconnected; an object destroyed
  // directly still has its initial 1 and goes through the disconnection.
  if (m_bAutomation) {
    // References still counted belong to callers outside: cut them off so that none of
    // them can reach this object once it is gone.
    if (m_dwRef != 0) {
      // The callers' references come back during the disconnection; the extra one keeps
      // the count from reaching zero, which would free the object a second time.
      ++m_dwRef;
      CoDisconnectObject(GetInterface(&IID_IUnknown), 0);
      m_dwRef = 0;
    }
    --g_liveAutomationObjects;
  }
}

const AFX_MSGMAP CCmdTarget::messageMap{nullptr, {}};
const AFX_DISPMAP CCmdTarget::dispatchMap{nullptr, {}};

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return &messageMap; }

const AFX_DISPMAP* CCmdTarget::GetDispatchMap() const { return &dispatchMap; }

// The first match wins, so a derived class's entry hides its base's for the same message. Without
// a match, result keeps the caller's value.
bool CCmdTarget::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr; map = map->pBaseMap) {
    for (const AFX_MSGMAP_ENTRY& entry : map->entries) {
      if (entry.nMessage != message) continue;
      // Only the low word of wParam is the command id: 0x00010002 matches nID 2.
      if (message == WM_COMMAND && entry.nID != static_cast<UINT>(wParam & 0xFFFF)) continue;
      LRESULT r = entry.pfn(*this, wParam, lParam);
      if (result != nullptr) *result = r;
      return true;
    }
  }
  return false;
}

void CCmdTarget::EnableAutomation() {
  // Repeated calls count the object once, matching the destructor's single decrement.
  if (!m_bAutomation) {
    m_bAutomation = true;
    ++g_liveAutomationObjects;
  }
}

IUnknown* CCmdTarget::GetInterface(const IID* iid) {
  if (!m_bAutomation || iid == nullptr) return nullptr;
  if (*iid == IID_IUnknown || *iid == IID_IDispatch) return &m_xDispatch;
  return nullptr;
}

ULONG CCmdTarget::InternalAddRef() { return ++m_dwRef; }

ULONG CCmdTarget::InternalRelease() {
  // A surplus release must not wrap the unsigned count.
  if (m_dwRef == 0) return 0;
  // The result is kept in a local because OnFinalRelease may delete this object.
  ULONG remaining = --m_dwRef;
  if (remaining == 0) OnFinalRelease();
  return remaining;
}

void CCmdTarget::OnFinalRelease() { delete this; }

int CCmdTarget::LiveAutomationObjects() { return g_liveAutomationObjects; }

HRESULT CCmdTarget::InvokeMember(DISPID dispId, VARIANT* result) {
  for (const AFX_DISPMAP* map = GetDispatchMap(); map != nullptr; map = map->pBaseMap) {
    for (const AFX_DISPMAP_ENTRY& entry : map->entries) {
      if (entry.lDispID != dispId) continue;
      // Handlers return no value, so the caller gets a cleared VARIANT that carries only the
      // entry's type.
      if (result != nullptr) *result = VARIANT{};
      entry.pfn(*this);
      if (result != nullptr) result->vt = entry.vtReturn;
      return S_OK;
    }
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT CCmdTarget::XDispatch::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CCmdTarget::XDispatch::AddRef() { return m_owner->InternalAddRef(); }

ULONG CCmdTarget::XDispatch::Release() { return m_owner->InternalRelease(); }

// Flags and arguments are ignored: the member id alone picks the handler.
HRESULT CCmdTarget::XDispatch::Invoke(DISPID dispIdMember, WORD, DISPPARAMS*, VARIANT* pVarResult) {
  return m_owner->InvokeMember(dispIdMember, pVarResult);
}
