// The settings reader over any file and any query. An input is one query line, then the file:
//
//   SECTION <tab> KEY <tab> DEFAULT <tab> BUFFER SIZE <newline> FILE CONTENTS
//
// A field left out is a null pointer (the size then is 256); an input without a newline has no
// file at all. Beyond "no crash", every answer must keep the promises the settings readers rely
// on: it fits the buffer with its NUL, a smaller buffer gets a prefix of the same text, it is a
// piece of the file or of the default (never made up), it never spans a line, and names match
// whatever their letter case and surrounding blanks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/promise.h"
#include "platform/api.h"
#include "platform/sim/machine.h"

namespace {

constexpr char kPath[] = "C:\\Tools\\Tarsel.ini";
constexpr DWORD kDefaultSize = 256;
constexpr DWORD kLargestSize = 4096;

struct Query {
  std::optional<std::string> section, key, defaultText;
  DWORD size = kDefaultSize;
  std::optional<std::string> file;
};

Query ParseInput(std::string_view input) {
  Query query;
  const auto newline = input.find('\n');
  std::string_view line = input.substr(0, newline);
  if (newline != std::string_view::npos) query.file = std::string(input.substr(newline + 1));

  std::vector<std::string_view> fields;
  while (fields.size() < 4) {
    const auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  // C strings end at the first NUL, as a caller's would.
  auto text = [&](std::size_t i) -> std::optional<std::string> {
    if (i >= fields.size()) return std::nullopt;
    return std::string(fields[i].substr(0, fields[i].find('\0')));
  };
  query.section = text(0);
  query.key = text(1);
  query.defaultText = text(2);
  if (fields.size() > 3) {
    DWORD size = 0;
    for (char c : fields[3].substr(0, 5)) {
      if (c < '0' || c > '9') break;
      size = size * 10 + static_cast<DWORD>(c - '0');
    }
    query.size = std::min(size, kLargestSize);
  }
  return query;
}

const char* Pointer(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// One read into a buffer of exactly `size` bytes (ASan sees any byte written outside it).
std::string Read(const char* section, const char* key, const char* defaultText, DWORD size) {
  const std::size_t allocated = std::max<DWORD>(size, 1);
  const auto buffer = std::make_unique<char[]>(allocated);
  std::memset(buffer.get(), '#', allocated);
  const DWORD count = GetPrivateProfileStringA(section, key, defaultText, buffer.get(), size, kPath);
  if (size == 0) {
    Require(count == 0 && buffer[0] == '#', "a buffer of no bytes is left alone");
    return {};
  }
  Require(count < size, "the text and its NUL fit the buffer");
  Require(buffer[count] == '\0', "the NUL follows the text");
  return std::string(buffer.get(), count);
}

std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool HasLineEnd(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One machine for the whole run: making one per input would cost more than the reads.
  static sim::Machine& machine = *new sim::Machine;
  machine.files.clear();
  machine.journal.clear();

  const Query q = ParseInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (q.file) machine.AddFile(kPath, *q.file);

  const std::string file = q.file.value_or("");
  const std::string defaultText = q.defaultText.value_or("");
  const DWORD roomForAll = static_cast<DWORD>(file.size() + defaultText.size() + 1);
  const std::string whole = Read(Pointer(q.section), Pointer(q.key), Pointer(q.defaultText), roomForAll);

  Require(whole.empty() || file.find(whole) != std::string::npos || defaultText.find(whole) != std::string::npos,
          "the text is a piece of the file or of the default");
  Require(!HasLineEnd(whole) || HasLineEnd(defaultText), "a value never spans a line");

  const std::string cut = Read(Pointer(q.section), Pointer(q.key), Pointer(q.defaultText), q.size);
  Require(q.size == 0 || cut == whole.substr(0, q.size - 1), "a text that does not fit is cut to the buffer less one byte");

  if (q.section && q.key) {
    const std::string section = " \t" + AsciiUpper(*q.section) + " ";
    const std::string key = "\t" + AsciiUpper(*q.key) + "  ";
    Require(Read(section.c_str(), key.c_str(), Pointer(q.defaultText), roomForAll) == whole,
            "names match without case and without their surrounding blanks");
  }
  return 0;
}
