// Run-time class information: the event sink names its own class; the About box reports its
// base's, as it declares none of its own.
#include <gtest/gtest.h>

#include <string>

#include "app/about_dlg.h"
#include "browser/ie_events.h"

TEST(RuntimeClass, SinkAndAboutBoxReportTheirClasses) {
  CIEEvents events(nullptr);
  EXPECT_EQ(std::string(events.GetRuntimeClass()->m_lpszClassName), "CIEEvents");
  EXPECT_EQ(events.GetRuntimeClass()->m_pBaseClass, &CCmdTarget::classCCmdTarget);
  EXPECT_TRUE(events.IsKindOf(&CCmdTarget::classCCmdTarget));
  EXPECT_FALSE(events.IsKindOf(&CWnd::classCWnd));

  CAboutDlg about;
  EXPECT_EQ(about.GetRuntimeClass(), &CDialog::classCDialog);
  EXPECT_TRUE(about.IsKindOf(&CWnd::classCWnd));
}
