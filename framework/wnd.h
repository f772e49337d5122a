// CWnd and CMenu: a window of the backend seen from the framework, and its system menu.
#pragma once

#include "framework/cmd_target.h"
#include "platform/types.h"

class CMenu {
 public:
  HMENU m_hMenu = nullptr;
  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr);
};

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  explicit CWnd(HWND hWnd) : m_hWnd(hWnd) {}
  ~CWnd() override;

  static const CRuntimeClass classCWnd;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCWnd; }

  BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
  void SetWindowText(LPCSTR lpszString);
  BOOL ShowWindow(int nCmdShow);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // The system menu, or nullptr when the window has none.
  CMenu* GetSystemMenu(BOOL bRevert);

  // The insert-after window that places a window among the topmost ones.
  static const CWnd wndTopMost;

  // The window object that owns a handle, or nullptr.
  static CWnd* FromHandlePermanent(HWND hWnd);
  // The window procedure the framework gives every window it makes.
  static LRESULT AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;

 protected:
  void Attach(HWND hWnd);
  void Detach();
  // Routes a message through the message map; unhandled ones go to the default handling.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // The default handling of the message being routed now.
  LRESULT Default();

 private:
  struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  CurrentMessage m_current{};
  CMenu m_sysMenu;
};
