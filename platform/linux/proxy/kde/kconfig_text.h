// The text of a KDE configuration file (KConfig's INI form, as in ~/.config/kioslaverc), read
// the way KConfig reads it and changed in place line by line, so that everything a change does
// not name stays as it was, byte for byte. Pure.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_desktop {

// What KConfig reads of one group of one file.
struct KConfigGroupRead {
  // Every key of the group (KConfig's names are case-sensitive; a localized "Key[de]" is
  // another key and not here) with the raw text after '=' on the line that wins: the last one,
  // in whichever of the group's sections it stands, unless an earlier one is immutable.
  std::map<std::string, std::string> raw;
  std::set<std::string> lockedKeys;  // "Key[$i]=", or any key of a locked group
  bool groupLocked = false;          // "[Group][$i]"
  bool fileLocked = false;           // "[$i]" on a line of its own: the whole file

  // Whether KConfig keeps this key from being changed.
  bool Locked(const std::string& key) const { return fileLocked || groupLocked || lockedKeys.count(key) != 0; }
};

KConfigGroupRead ReadKConfigGroup(std::string_view text, std::string_view group);

// The text with the group's keys changed: a key with text gets it after its '=' on the line
// that wins (the key's spelling, options and blanks before '=' kept), or a new line "Key=text"
// after the last entry of the group's last section; a key with nothing loses every line of its
// own. A missing group is added at the end of the file, after a blank line. A section that this
// change leaves with nothing but its header goes, with the blank line that set it apart, so
// that taking back what a change added gives back the text it had. Every other line, the line
// ends (LF or CRLF) and a missing final line end stay as they were. The texts must hold no line
// break.
std::string ApplyKConfigGroupChanges(std::string_view text, std::string_view group,
                                     const std::map<std::string, std::optional<std::string>>& changes);

// A value as KConfig reads it from its raw text: blanks around it trimmed, KConfig's escapes
// (\s \t \n \r \\ \xHH) undone; "\," and "\;" stay for a list's reading.
std::string KConfigValue(std::string_view raw);
// A list value's entries (a value split on ',' where "\," is a comma within an entry), each
// trimmed, empty ones dropped.
std::vector<std::string> KConfigListEntries(std::string_view value);
// A boolean as KConfig reads it: anything but "false", "no", "off" and "0" (any case) is true.
bool KConfigBool(std::string_view value);
// An integer as KConfig reads it; `fallback` when the text is not one.
int KConfigInt(std::string_view value, int fallback);
// The raw text that KConfig reads back as `value` (KConfig's own escapes).
std::string KConfigEscape(std::string_view value);

}  // namespace platform::linux_desktop
