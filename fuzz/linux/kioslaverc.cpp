// KDE's kioslaverc read as KConfig reads it and changed line by line, over any text. Beyond "no
// crash": a change of the [Proxy Settings] keys leaves every line outside that group as it was,
// gives each key the text asked and every other key of the group its own, and taking the change
// back gives the text byte for byte (where the group has no section of only blank lines, which
// KConfig itself never writes, and no key Tarsel writes is locked).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/promise.h"
#include "platform/linux/proxy/kde/kconfig_text.h"
#include "platform/linux/proxy/kde/kde_proxy_place.h"

namespace {

using platform::linux_desktop::ApplyKConfigGroupChanges;
using platform::linux_desktop::kKdeProxyGroup;
using platform::linux_desktop::kKdeProxyKeys;
using platform::linux_desktop::ReadKConfigGroup;

struct Split {
  std::vector<std::string> outside;  // the lines outside the group's sections, with their ends
  bool blankOnlySection = false;     // a section of the group with nothing but blank lines
};

std::string Trimmed(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// Whether a line is a group header as KConfig takes it, and which group: "[a][b]" is the group
// a/b, a last "[$i]" its lock, a '[' without its ']' no header at all.
std::optional<std::string> HeaderOf(const std::string& body, bool* escaped) {
  if (body.empty() || body.front() != '[') return std::nullopt;
  std::string group;
  std::size_t at = 0;
  while (at < body.size() && body[at] == '[') {
    const auto close = body.find(']', at);
    if (close == std::string::npos) return std::nullopt;
    const std::string part = body.substr(at + 1, close - at - 1);
    if (part.find('\\') != std::string::npos) *escaped = true;
    if (!(part == "$i" && close + 1 == body.size())) group += (group.empty() ? "" : "/") + part;
    at = close + 1;
  }
  return group;
}

Split SplitText(const std::string& text, bool* escaped) {
  Split split;
  bool inside = false, sectionBlank = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto newline = text.find('\n', at);
    const std::string line = text.substr(at, newline == std::string::npos ? std::string::npos : newline - at + 1);
    at = newline == std::string::npos ? text.size() : newline + 1;
    const std::string body = Trimmed(line);
    if (const std::optional<std::string> group = HeaderOf(body, escaped)) {
      if (inside && sectionBlank) split.blankOnlySection = true;
      inside = *group == kKdeProxyGroup;
      sectionBlank = true;
      if (inside) continue;
    } else if (inside && !body.empty()) {
      sectionBlank = false;
    }
    if (!inside) split.outside.push_back(line);
  }
  if (inside && sectionBlank) split.blankOnlySection = true;
  return split;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// The same lines, where a file without a final line end may have got one (lines were added
// after its last line).
bool SameLines(const std::string& changed, const std::string& original) {
  if (changed == original) return true;
  if (original.empty() || original.back() == '\n') return false;
  return changed == original + "\n" || changed == original + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses which keys the change sets; the rest is the file.
  const unsigned choice = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto before = ReadKConfigGroup(text, kKdeProxyGroup);

  std::map<std::string, std::optional<std::string>> changes;
  for (unsigned i = 0; i < 8; ++i)
    if (choice & (1u << i)) changes[kKdeProxyKeys[i]] = "v" + std::to_string(i) + " x";
  const std::string changed = ApplyKConfigGroupChanges(text, kKdeProxyGroup, changes);
  const auto after = ReadKConfigGroup(changed, kKdeProxyGroup);

  bool anyLocked = false;
  for (const auto& [key, value] : changes) {
    if (before.Locked(key)) {
      anyLocked = true;
      continue;
    }
    Require(after.raw.count(key) && after.raw.at(key) == *value, "each key holds the text asked");
  }
  for (const auto& [key, raw] : before.raw)
    if (!changes.count(key)) Require(after.raw.count(key) && after.raw.at(key) == raw, "the group's other keys keep their text");

  // Group names with KConfig's escapes are read by the change, not by this check.
  bool escaped = false;
  const Split split = SplitText(text, &escaped);
  if (escaped) return 0;
  std::vector<std::string> outside = SplitText(changed, &escaped).outside;
  // A group added at the end comes after a blank line of its own.
  if (outside.size() == split.outside.size() + 1 && !changes.empty() && Trimmed(outside.back()).empty()) outside.pop_back();
  Require(SameLines(Joined(outside), Joined(split.outside)), "every line outside the group stays as it was");

  if (anyLocked || split.blankOnlySection) return 0;
  std::map<std::string, std::optional<std::string>> back;
  for (const auto& [key, value] : changes) {
    const auto found = before.raw.find(key);
    back[key] = found == before.raw.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  Require(ApplyKConfigGroupChanges(changed, kKdeProxyGroup, back) == text, "taking the change back gives the text");
  return 0;
}
