// GetPrivateProfileStringA: one value of an INI file, read afresh on every call.
//
// The file is read through the backend, so a relative path resolves against the same base as
// PathFileExistsA (the current directory). Syntax settled here: a line "[name]" opens a
// section; "key = value" gives a value; lines starting with ';' are comments; lines without
// '=' and lines before the first section are passed over; the first of two equal sections, and
// the first of two equal keys in it, is the one read. Names are matched without case (the
// active code page's letters) and without their surrounding blanks. Listing the sections or
// keys (a null section or key) is not offered: the default text comes back.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/api.h"
#include "platform/backend.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  CharLowerA(lower.data());
  return lower;
}

// A value written wholly inside one pair of quotation marks arrives without them.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::optional<std::string> FindValue(std::string_view text, std::string_view section, std::string_view key) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) text.remove_prefix(kUtf8Mark.size());

  const std::string wantedSection = Lower(Trim(section));
  const std::string wantedKey = Lower(Trim(key));
  bool inSection = false;
  bool sectionSeen = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (inSection) return std::nullopt;  // the first section of that name has ended
      const auto close = line.find(']');
      const std::string_view name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      inSection = !sectionSeen && Lower(Trim(name)) == wantedSection;
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    if (!inSection) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (Lower(Trim(line.substr(0, equals))) == wantedKey) {
      return std::string(Unquote(Trim(line.substr(equals + 1))));
    }
  }
  return std::nullopt;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                               LPCSTR fileName) {
  // The journal of a simulated machine shows each read with what the program passed.
  platform::CurrentBackend().Trace(std::string("GetPrivateProfileStringA(") + (section ? section : "") + ", " +
                                   (key ? key : "") + ") default \"" + (defaultText ? defaultText : "") + "\", " +
                                   std::to_string(size) + " bytes, " + (fileName ? fileName : ""));
  if (buffer == nullptr || size == 0) return 0;

  std::optional<std::string> value;
  if (section != nullptr && key != nullptr && fileName != nullptr) {
    if (const auto contents = platform::CurrentBackend().ReadFile(fileName)) {
      value = FindValue(*contents, section, key);
    }
  }
  const std::string_view text = value ? std::string_view(*value) : std::string_view(defaultText ? defaultText : "");

  // A text that does not fit is cut to the buffer less one byte; the NUL always follows.
  const std::size_t count = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<DWORD>(count);
}
