// CCmdTarget: the base of everything that handles messages or serves automation. Its
// automation part is an IDispatch driven by the dispatch map, with a reference count that
// starts at 1.
#pragma once

#include "framework/message_map.h"
#include "platform/com.h"

// Run-time class information: a class's name and its base's. None of our classes can be
// created by name.
struct CRuntimeClass {
  const char* m_lpszClassName;
  const CRuntimeClass* m_pBaseClass;

  bool IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
      if (c == base) return true;
    return false;
  }
};

class CCmdTarget {
 public:
  static const CRuntimeClass classCCmdTarget;
  virtual const CRuntimeClass* GetRuntimeClass() const { return &classCCmdTarget; }
  bool IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

  CCmdTarget();
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  // With automation on and references still counted, every remote caller is cut off first.
  virtual ~CCmdTarget();

  virtual const AFX_MSGMAP* GetMessageMap() const;
  virtual const AFX_DISPMAP* GetDispatchMap() const;

  // Finds the handler of a message in this object's map and its bases'; false when none.
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  void EnableAutomation();
  // IID_IUnknown or IID_IDispatch: the automation part, without an added reference.
  IUnknown* GetInterface(const IID* iid);
  ULONG InternalAddRef();
  ULONG InternalRelease();
  ULONG RefCount() const { return m_dwRef; }

  // Objects alive with automation on (for leak checks in tests).
  static int LiveAutomationObjects();

 protected:
  virtual void OnFinalRelease();

  // The maps of this class; a derived class's maps name these (or their own base's) as base.
  static const AFX_MSGMAP messageMap;
  static const AFX_DISPMAP dispatchMap;

  ULONG m_dwRef = 1;

 private:
  class XDispatch final : public IDispatch {
   public:
    explicit XDispatch(CCmdTarget* owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Invoke(DISPID dispIdMember, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult) override;

   private:
    CCmdTarget* m_owner;
  };

  HRESULT InvokeMember(DISPID dispId, VARIANT* result);

  XDispatch m_xDispatch{this};
  bool m_bAutomation = false;
};
