// A value of the user's quoted in a line the user reads (a message box, a line on standard
// error): in double quotes, and cut where it is longer than a box can show, so that a
// settings file's overlong value never buries the reason it was refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The most characters of the value a quote shows.
inline constexpr std::size_t kMaxQuotedCharacters = 200;

// "text", or its first 200 characters and "…" inside the quotes when it is longer. A cut
// falls between whole UTF-8 characters; a byte that starts no UTF-8 character counts as one.
std::string QuotedForUser(std::string_view text);

}  // namespace platform
