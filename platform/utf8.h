// UTF-8 as the platform reads it: no overlong forms, no surrogates, nothing beyond U+10FFFF.
// One reader for every text that must be UTF-8 (the registry file, a URL for a browser).
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The length of the valid UTF-8 sequence that starts at text[at], or 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

bool IsValidUtf8(std::string_view text);

}  // namespace platform
