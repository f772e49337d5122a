#include "platform/linux/support/process_stat.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::linux_desktop {

std::optional<std::uint64_t> StartTimeFromStat(std::string_view statText) {
  const auto close = statText.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = statText.substr(close + 1);
  // After the command name come field 3 (the state) onwards; the start time is field 22.
  int field = 2;
  while (!rest.empty()) {
    const auto begin = rest.find_first_not_of(" \n");
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const auto end = std::min(rest.find_first_of(" \n"), rest.size());
    ++field;
    // A zombie (or a task on its way out) has ended; only its parent has yet to reap it.
    if (field == 3 && (rest.front() == 'Z' || rest.front() == 'X')) return std::nullopt;
    if (field == 22) {
      std::uint64_t value = 0;
      const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + end, value);
      if (ec != std::errc() || ptr != rest.data() + end) return std::nullopt;
      return value;
    }
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ProcessStartTime(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return StartTimeFromStat(text);
}

const std::string& BootId() {
  static const std::string id = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string text;
    std::getline(in, text);
    return text;
  }();
  return id;
}

}  // namespace platform::linux_desktop
