// Message maps and dispatch maps: static tables that bind a window message, a command or an
// automation member to a handler of a derived class.
#pragma once

#include <span>

#include "platform/com.h"
#include "platform/types.h"

class CCmdTarget;

template <class>
struct AfxMemberClass;
template <class C, class R, class... A>
struct AfxMemberClass<R (C::*)(A...)> {
  using type = C;
};

// --- Message map ------------------------------------------------------------------------------
using AFX_PMSG = LRESULT (*)(CCmdTarget& target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // WM_SYSCOMMAND, WM_COMMAND, ...
  UINT nID;       // for WM_COMMAND: the command id; otherwise 0
  AFX_PMSG pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* pBaseMap;
  std::span<const AFX_MSGMAP_ENTRY> entries;
};

// void OnSysCommand(UINT nID, LPARAM lParam)
template <auto F>
LRESULT AfxSysCommandThunk(CCmdTarget& target, WPARAM wParam, LPARAM lParam) {
  using C = typename AfxMemberClass<decltype(F)>::type;
  (static_cast<C&>(target).*F)(static_cast<UINT>(wParam), lParam);
  return 0;
}
// void OnCommand()
template <auto F>
LRESULT AfxCommandThunk(CCmdTarget& target, WPARAM, LPARAM) {
  using C = typename AfxMemberClass<decltype(F)>::type;
  (static_cast<C&>(target).*F)();
  return 0;
}

// --- Dispatch map -------------------------------------------------------------------------------
using AFX_PDISP = void (*)(CCmdTarget& target);

struct AFX_DISPMAP_ENTRY {
  const char* lpszName;
  DISPID lDispID;
  WORD vtReturn;  // VT_EMPTY: no result
  AFX_PDISP pfn;
};

struct AFX_DISPMAP {
  const AFX_DISPMAP* pBaseMap;
  std::span<const AFX_DISPMAP_ENTRY> entries;
};

// void OnEvent()
template <auto F>
void AfxDispatchThunk(CCmdTarget& target) {
  using C = typename AfxMemberClass<decltype(F)>::type;
  (static_cast<C&>(target).*F)();
}
