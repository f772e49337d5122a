// Window, dialog, page-view, menu and message-box functions of api.h, and the default handling
// of the messages the program leaves alone.
#include <cstring>

#include "platform/api.h"
#include "platform/backend.h"

// Window operations go on to the backend, with null texts turned into empty ones and, in several
// calls, a null window refused first. Messages take another path: SendMessageA calls the window's
// own procedure, and DefWindowProcA may answer one message by sending the next. A close from the
// system menu thus runs from SC_CLOSE through WM_CLOSE to WM_COMMAND with IDCANCEL, and the
// window's procedure sees each step and can stop the chain by handling it.
void InitCommonControls() {
  // The backends' controls need no registration.
}

HMENU GetSystemMenu(HWND window, BOOL) { return platform::CurrentBackend().GetSystemMenu(window); }

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCSTR text) {
  if (menu == nullptr) return FALSE;
  platform::CurrentBackend().AppendMenu(menu, flags, idNewItem, text != nullptr ? text : "");
  return TRUE;
}

// The procedure runs before this call returns, so handlers can nest. A result of 0 may come from
// the handler or mean that there was no window or no procedure.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = window != nullptr ? platform::CurrentBackend().WindowProcOf(window) : nullptr;
  if (proc == nullptr) return 0;
  return proc(window, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  platform::Backend& backend = platform::CurrentBackend();
  switch (message) {
    case WM_SETICON:
      backend.SetWindowIcon(window, wParam, reinterpret_cast<HICON>(lParam));
      return 0;
    case WM_SYSCOMMAND:
      // The platform keeps the low four bits of a system command for its own use, so they are
      // masked off before comparing: 0xF063 is matched as 0xF060.
      switch (static_cast<UINT>(wParam) & 0xFFF0) {
        case SC_CLOSE:
          return SendMessageA(window, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
          backend.ShowWindow(window, SW_MINIMIZE);
          return 0;
        case SC_RESTORE:
          backend.ShowWindow(window, SW_RESTORE);
          return 0;
        default:
          // The command goes on unmasked, so the backend still receives the low four bits.
          backend.DefaultSysCommand(window, static_cast<UINT>(wParam), lParam);
          return 0;
      }
    case WM_CLOSE:
      // Every window we make is a dialog: closing one is its cancel command.
      return SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    default:
      return 0;
  }
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (window == nullptr) return FALSE;
  platform::CurrentBackend().SetWindowPos(window, insertAfter, x, y, cx, cy, flags);
  return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (window == nullptr) return FALSE;
  platform::CurrentBackend().SetWindowText(window, text != nullptr ? text : "");
  return TRUE;
}

// TRUE says only that the handle was not null; unlike the platform's call, it does not tell
// whether the window was visible before.
BOOL ShowWindow(HWND window, int command) {
  if (window == nullptr) return FALSE;
  platform::CurrentBackend().ShowWindow(window, command);
  return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  // The only window class anybody asks for is the started browser's frame.
  if (className == nullptr || std::strcmp(className, "IEFrame") != 0 || windowName != nullptr) return nullptr;
  // The backend reports only whether some frame is open, not its title, which is why a search by
  // windowName has already returned null above.
  if (!platform::CurrentBackend().AnyBrowserFrameWindow()) return nullptr;
  // A stand-in handle: the caller only tests it against null.
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xFEF0));
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return platform::CurrentBackend().MessageBox(owner, text != nullptr ? text : "", caption != nullptr ? caption : "",
                                                type);
}

HWND CreateDialogWindow(const platform::DialogTemplate& dialog, HWND owner, WNDPROC proc) {
  return platform::CurrentBackend().CreateDialogWindow(dialog, owner, proc);
}

BOOL DestroyWindow(HWND window) {
  if (window == nullptr) return FALSE;
  platform::CurrentBackend().DestroyWindow(window);
  return TRUE;
}

// The end code given to EndModalLoop does not come back through this call.
void RunModalLoop(HWND window) { platform::CurrentBackend().RunModalLoop(window); }

void EndModalLoop(HWND window, int result) { platform::CurrentBackend().EndModalLoop(window, result); }

BOOL CreateHtmlView(HWND window, platform::HtmlViewSite* site) {
  return platform::CurrentBackend().CreateHtmlView(window, site) ? TRUE : FALSE;
}

void NavigateHtmlView(HWND window, LPCSTR url) {
  platform::CurrentBackend().NavigateHtmlView(window, url != nullptr ? url : "");
}
