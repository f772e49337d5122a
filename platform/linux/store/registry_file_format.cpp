#include "platform/linux/store/registry_file_format.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>

namespace platform::linux_desktop {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
constexpr std::size_t kLineWidth = 78;

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
    static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool HasControlCharacters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A string value that the quoted form holds exactly: text, then its one closing NUL.
bool FitsQuotedString(const platform::RegistryValue& value) {
  if (value.type != REG_SZ || value.data.empty() || value.data.back() != 0) return false;
  std::string_view text(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1);
  return text.find('\0') == std::string_view::npos && IsStorableName(std::string(text));
}

std::string HexList(std::string line, const std::vector<BYTE>& data) {
  std::size_t column = line.size();
  for (std::size_t i = 0; i < data.size(); ++i) {
    char token[4];
    std::snprintf(token, sizeof token, i + 1 < data.size() ? "%02x," : "%02x", data[i]);
    std::string_view piece(token);
    if (i > 0 && column + piece.size() > kLineWidth) {
      line += "\\\n  ";
      column = 2;
    }
    line += piece;
    column += piece.size();
  }
  return line;
}

std::string ValueLine(const std::string& name, const platform::RegistryValue& value) {
  std::string line = name.empty() ? "@=" : Quote(name) + "=";
  if (FitsQuotedString(value)) {
    return line + Quote(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
  }
  if (value.type == REG_DWORD && value.data.size() == 4) {
    char number[16];
    std::snprintf(number, sizeof number, "dword:%08x", static_cast<unsigned>(platform::DwordFromBytes(value.data.data())));
    return line + number;
  }
  if (value.type == REG_BINARY) {
    line += "hex:";
  } else {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    line += prefix;
  }
  return HexList(std::move(line), value.data);
}

std::string Fold(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

class Parser {
 public:
  explicit Parser(const std::string& text) {
    std::string_view rest(text);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    while (!rest.empty()) {
      auto end = rest.find('\n');
      lines_.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }

  RegistryFileParse Run() {
    RegistryFileParse result;
    bool header = false;
    for (index_ = 0; index_ < lines_.size(); ++index_) {
      std::string_view line = Trim(lines_[index_]);
      if (line.empty() || line.front() == ';') continue;
      if (!header) {
        if (line != kHeader) return Fail("the file does not begin with REGEDIT4");
        header = true;
        continue;
      }
      if (line.front() == '[') {
        if (!Section(line)) return std::move(failure_);
      } else if (line.front() == '"' || line.front() == '@') {
        if (!Value(line)) return std::move(failure_);
      } else {
        return Fail("expected a [key] or a \"name\"=value line");
      }
    }
    if (!header) return Fail("the file does not begin with REGEDIT4");
    result.ok = true;
    result.keys = std::move(keys_);
    return result;
  }

 private:
  RegistryFileParse Fail(const std::string& what) {
    failure_.ok = false;
    failure_.error = "line " + std::to_string(index_ + 1) + ": " + what;
    return failure_;
  }
  bool Failed(const std::string& what) {
    Fail(what);
    return false;
  }

  bool Section(std::string_view line) {
    if (line.back() != ']') return Failed("a key line must end with ]");
    std::string_view path = line.substr(1, line.size() - 2);
    if (path.size() < kRoot.size() || Fold(std::string(path.substr(0, kRoot.size()))) != Fold(std::string(kRoot)) ||
        (path.size() > kRoot.size() && path[kRoot.size()] != '\\')) {
      return Failed("only keys under HKEY_CURRENT_USER are kept here");
    }
    path.remove_prefix(std::min(path.size(), kRoot.size() + 1));
    std::string joined;
    for (const auto& c : platform::SplitKeyPath(std::string(path))) joined += (joined.empty() ? "" : "\\") + c;
    auto [it, added] = byPath_.emplace(Fold(joined), keys_.size());
    if (added) keys_.push_back(platform::RegistryKeyContents{joined, {}});
    current_ = it->second;
    return true;
  }

  // Reads a quoted string starting at text[0] == '"'; leaves the rest after the closing quote.
  bool QuotedText(std::string_view& text, std::string& out) {
    out.clear();
    for (std::size_t i = 1; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        text.remove_prefix(i + 1);
        return true;
      }
      if (c == '\\') {
        if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) {
          return Failed("a backslash in quotes must be followed by \\ or \"");
        }
        c = text[++i];
      }
      out += c;
    }
    return Failed("a quoted text has no closing quote");
  }

  bool HexBytes(std::string_view text, std::vector<BYTE>& out) {
    std::string all(Trim(text));
    // A trailing backslash continues the list on the next line.
    while (!all.empty() && all.back() == '\\') {
      all.pop_back();
      if (index_ + 1 >= lines_.size()) return Failed("a continued hex list ends with the file");
      ++index_;
      all += Trim(lines_[index_]);
    }
    std::string_view rest(all);
    rest = Trim(rest);
    if (rest.empty()) return true;
    while (true) {
      auto comma = rest.find(',');
      std::string_view token = Trim(rest.substr(0, comma));
      if (token.size() != 2 || !std::isxdigit(static_cast<unsigned char>(token[0])) ||
          !std::isxdigit(static_cast<unsigned char>(token[1]))) {
        return Failed("a hex list holds two hex digits between commas");
      }
      out.push_back(static_cast<BYTE>(std::stoul(std::string(token), nullptr, 16)));
      if (comma == std::string_view::npos) return true;
      rest.remove_prefix(comma + 1);
    }
  }

  bool Value(std::string_view line) {
    if (!current_) return Failed("a value comes before any [key]");
    std::string name;
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else if (!QuotedText(line, name)) {
      return false;
    }
    line = Trim(line);
    if (line.empty() || line.front() != '=') return Failed("expected = after the value's name");
    line = Trim(line.substr(1));

    platform::RegistryValue value;
    if (!line.empty() && line.front() == '"') {
      std::string text;
      if (!QuotedText(line, text)) return false;
      if (!Trim(line).empty()) return Failed("unexpected text after a quoted value");
      value = platform::StringValue(text);
    } else if (line.substr(0, 6) == "dword:") {
      // The registry editor also takes fewer digits ("dword:1"); never more than eight.
      std::string_view digits = line.substr(6);
      if (digits.empty() || digits.size() > 8 ||
          !std::all_of(digits.begin(), digits.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        return Failed("a dword holds one to eight hex digits");
      }
      value = platform::DwordValue(static_cast<DWORD>(std::stoul(std::string(digits), nullptr, 16)));
    } else if (line.substr(0, 4) == "hex:") {
      value.type = REG_BINARY;
      if (!HexBytes(line.substr(4), value.data)) return false;
    } else if (line.substr(0, 4) == "hex(") {
      auto close = line.find("):");
      std::string_view type = line.substr(4, close == std::string_view::npos ? 0 : close - 4);
      if (close == std::string_view::npos || type.empty() || type.size() > 8 ||
          !std::all_of(type.begin(), type.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        return Failed("expected hex(type): with the type in hex");
      }
      value.type = static_cast<DWORD>(std::stoul(std::string(type), nullptr, 16));
      if (!HexBytes(line.substr(close + 2), value.data)) return false;
    } else {
      return Failed("a value is a quoted text, dword:, hex: or hex(type):");
    }

    // A name written twice in a key keeps its first place and its last value; found by its
    // folded name, so that a key of many values is read in a time that grows with its size.
    auto& values = keys_[*current_].values;
    const auto [at, added] = valueIndex_.emplace(std::make_pair(*current_, Fold(name)), values.size());
    if (added) {
      values.emplace_back(std::move(name), std::move(value));
    } else {
      values[at->second].second = std::move(value);
    }
    return true;
  }

  std::vector<std::string_view> lines_;
  std::size_t index_ = 0;
  std::vector<platform::RegistryKeyContents> keys_;
  std::map<std::string, std::size_t> byPath_;
  std::map<std::pair<std::size_t, std::string>, std::size_t> valueIndex_;  // (key, folded name) -> place
  std::optional<std::size_t> current_;
  RegistryFileParse failure_;
};

}  // namespace

bool IsStorableName(const std::string& name) { return IsValidUtf8(name) && !HasControlCharacters(name); }

std::string SerializeRegistryFile(const std::vector<platform::RegistryKeyContents>& keys) {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& key : keys) {
    out += "\n[" + std::string(kRoot) + (key.path.empty() ? "" : "\\" + key.path) + "]\n";
    for (const auto& [name, value] : key.values) out += ValueLine(name, value) + "\n";
  }
  return out;
}

RegistryFileParse ParseRegistryFile(const std::string& text) { return Parser(text).Run(); }

}  // namespace platform::linux_desktop
