// CDialog: a modal dialog built from a template.
#pragma once

#include "framework/wnd.h"

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

  static const CRuntimeClass classCDialog;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCDialog; }

  // Creates the window from the template, calls OnInitDialog, and unless the dialog ended
  // there, shows it and runs the modal loop until EndDialog. Then destroys the window and
  // returns the end code; -1 when the window could not be made.
  virtual std::intptr_t DoModal();
  void EndDialog(int nResult);
  // Whether the modal run goes on: false once the dialog has been ended.
  BOOL ContinueModal() const { return m_bEnded ? FALSE : TRUE; }
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // Called while the window still exists, just before it is destroyed.
  virtual void OnDestroy() {}

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

 private:
  int m_nModalResult = -1;
  bool m_bEnded = false;
};
