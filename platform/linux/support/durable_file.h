// A file replaced whole, atomically and durably: any reader sees the old text or the new one,
// and the new one survives a power cut. Shared by every file Tarsel rewrites (the registry
// store, KDE's kioslaverc).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_desktop {

// The file a write to `path` goes to: `path` itself, or the file a symbolic link in its place
// points to, so that the link stays a link. Nullopt, with why (a phrase that follows the file's
// name), when the link leads to nothing that can be reached.
std::optional<std::string> WriteTargetOf(const std::string& path, std::string* why);

// Replaces `path` (a link is not followed: resolve it first with WriteTargetOf) by `text`: a
// temporary file in the same folder is written whole, given `mode` (umask aside) and the old
// file's owner where the process may, flushed to disk, renamed over `path`, and the folder is
// flushed so that the rename itself is durable. False, with why, when any step before the rename
// fails; then `path` is as it was and no temporary file is left.
bool ReplaceFileDurably(const std::string& path, std::string_view text, mode_t mode, std::string* why);

// Removes `path` and flushes its folder. False, with why, when it cannot be removed.
bool RemoveFileDurably(const std::string& path, std::string* why);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

}  // namespace platform::linux_desktop
