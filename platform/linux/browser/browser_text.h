// Text that leaves Tarsel for a started browser. Both browsers read their protocol's JSON as
// UTF-8, and what Tarsel hands them comes partly from outside (a start page saved in a Windows
// code page, say): a byte that is not UTF-8 must neither stop a click nor reach a browser.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::linux_desktop {

// The URL as a browser sends it: valid UTF-8 passes unchanged; every byte that is not part of
// a valid UTF-8 sequence (a lone or truncated one, an overlong form, a surrogate, a code point
// beyond Unicode) is percent-encoded with uppercase hex ("caf\xE9" is "caf%E9"). Nothing is
// decoded, so a "%E9" already there stays as it is.
std::string PercentEncodeNonUtf8(std::string_view url);

// A protocol message as it is sent. It never throws on text: anything that is not UTF-8 by
// now goes as U+FFFD.
std::string BrowserMessageText(const nlohmann::json& message);

}  // namespace platform::linux_desktop
