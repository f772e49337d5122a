/*
 * Ties window handles to CWnd objects and carries messages from the window procedure to the
 * object's message map. Attach enters the object in a map shared by all windows, AfxWndProc looks
 * it up there, and WindowProc tries the handlers before the default handling.
 */
#include "framework/wnd.h"

#include <map>

#include "platform/api.h"

namespace {
// The window objects that own a handle, as the framework's permanent handle map.
std::map<HWND, CWnd*>& HandleMap() {
  static std::map<HWND, CWnd*> map;
  return map;
}
}  // namespace

const CRuntimeClass CWnd::classCWnd{"CWnd", &CCmdTarget::classCCmdTarget};

// In Win32, -1 is the HWND_TOPMOST marker, not a real window.
const CWnd CWnd::wndTopMost(reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)));

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
  return ::AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

CWnd::~CWnd() { Detach(); }

void CWnd::Attach(HWND hWnd) {
  m_hWnd = hWnd;
  HandleMap()[hWnd] = this;
}

void CWnd::Detach() {
  if (m_hWnd == nullptr) return;
  auto it = HandleMap().find(m_hWnd);
  // An object made straight from a handle was never entered here, so the entry may belong to
  // another object and must then stay.
  if (it != HandleMap().end() && it->second == this) HandleMap().erase(it);
  m_hWnd = nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  auto it = HandleMap().find(hWnd);
  return it == HandleMap().end() ? nullptr : it->second;
}

LRESULT CWnd::AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = FromHandlePermanent(hWnd);
  // Messages sent while the window is still being created arrive before Attach and take this path.
  if (wnd == nullptr) return ::DefWindowProcA(hWnd, message, wParam, lParam);
  return wnd->WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Handlers may send further messages to this window: keep the outer message for Default().
  const CurrentMessage outer = m_current;
  m_current = {message, wParam, lParam};
  LRESULT result = 0;
  if (message == WM_COMMAND) {
    // A handled command gives 0, since OnCommand reports only whether a handler was found.
    if (!OnCommand(wParam, lParam)) result = Default();
  } else if (!OnWndMsg(message, wParam, lParam, &result)) {
    result = Default();
  }
  m_current = outer;
  return result;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  return OnWndMsg(WM_COMMAND, wParam, lParam, nullptr) ? TRUE : FALSE;
}

LRESULT CWnd::Default() { return ::DefWindowProcA(m_hWnd, m_current.message, m_current.wParam, m_current.lParam); }

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
  // A null handle is HWND_TOP in Win32, so passing nullptr puts the window at the top of the Z
  // order.
  return ::SetWindowPos(m_hWnd, pWndInsertAfter != nullptr ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
}

void CWnd::SetWindowText(LPCSTR lpszString) { ::SetWindowTextA(m_hWnd, lpszString); }

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
  HMENU menu = ::GetSystemMenu(m_hWnd, bRevert);
  if (menu == nullptr) return nullptr;
  m_sysMenu.m_hMenu = menu;
  // The pointer refers to a member, so it lasts only as long as this object, and a later call
  // overwrites the handle behind it.
  return &m_sysMenu;
}
