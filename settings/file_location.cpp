// Where the settings file and the page file are: the /INI= option of the command line, the
// default files beside the program, and the existence tests with their messages.
#include <string>
#include <vector>

#include "app/tarsel_dlg.h"
#include "framework/message_box.h"
#include "platform/api.h"
#include "platform/paths.h"
#include "res/resource.h"

namespace {

constexpr char kIniFileName[] = "Tarsel.ini";
constexpr char kHtmlFileName[] = "Tarsel.html";

CString LowerCase(const std::string& text) {
  CString lower(text);
  CharLowerA(lower.data());
  return lower;
}

}  // namespace

void CTarselDlg::ParseCommandLine() {
  const std::vector<std::string> arguments = GetProcessArguments();
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || (argument[0] != '-' && argument[0] != '/')) continue;

    // The option's name is matched without case. Where file names differ by case the path
    // keeps its own; elsewhere it goes on in lower case like the name. Lower-casing keeps every
    // byte in its place, so the path starts at the same offset in both forms.
    const std::string rest = argument.substr(1);
    const CString lower = LowerCase(rest);
    if (lower.compare(0, 3, "ini") != 0) continue;

    const std::string& source = IsFileSystemCaseSensitive() ? rest : lower;
    std::string path;
    if (source.size() > 3) {
      // The fourth character, whatever it is ('=' as a rule), is skipped as a whole.
      const char* fourth = source.c_str() + 3;
      path = CharNextA(fourth);
    }
    m_ini.SetPath(path);
  }
}

BOOL CTarselDlg::LocateIniFile() {
  CString path = m_ini.GetPath();
  if (path.IsEmpty()) {
    path = platform::ProgramDirectory() + kIniFileName;
    m_ini.SetPath(path);
  }
  if (PathFileExistsA(path)) return TRUE;

  CString text;
  AfxFormatString2(text, IDS_INI_NOT_FOUND, path, nullptr);
  AfxMessageBox(text, MB_OK);
  return FALSE;
}

BOOL CTarselDlg::ResolveHtmlFile(CString& path) {
  // A full path is the page as it stands; any other value names the page beside the program.
  if (!platform::IsFullPath(path)) path = platform::ProgramDirectory() + kHtmlFileName;
  if (PathFileExistsA(path)) return TRUE;

  CString text;
  AfxFormatString2(text, IDS_HTML_NOT_FOUND, path, nullptr);
  AfxMessageBox(text, MB_OK);
  return FALSE;
}
