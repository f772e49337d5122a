// The registry editor's export format ("REGEDIT4"), in UTF-8, for the current user's keys:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings]
//   "ProxyServer"="proxy.example:8080"
//   "ProxyEnable"=dword:00000001
//   "Path"=hex(2):25,50,41,54,48,25,00
//   "Blob"=hex:01,02,03
//   @="the key's default value"
//
// Strings escape backslash and quote. A value that a quoted string cannot hold exactly (a
// string without its one closing NUL, with control characters or text that is not UTF-8) is
// written as hex(1):, so every value reads back byte for byte; long hex lines are continued with
// a trailing backslash.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/memory_registry.h"

namespace platform::linux_desktop {

struct RegistryFileParse {
  bool ok = false;
  std::vector<platform::RegistryKeyContents> keys;
  std::string error;  // "line N: what is wrong", when not ok
};

// Key and value names must pass IsStorableName (the store refuses others).
std::string SerializeRegistryFile(const std::vector<platform::RegistryKeyContents>& keys);
// What the registry holds (its Export), written without a copy of its keys; the same text.
// sizeHint, when known (the size of the file before), saves the text's regrowth.
std::string SerializeRegistryFile(const platform::MemoryRegistry& registry, std::size_t sizeHint = 0);
// One pass over the text, without a copy of each line or character: a file of the largest
// size the store reads is read well within the guardian's second.
RegistryFileParse ParseRegistryFile(const std::string& text);
// The same parse for loading a MemoryRegistry: the keys and values in the file's order, a key or
// a value name written twice left as written, since MemoryRegistry::Import merges them just as
// ParseRegistryFile does (first place, last value); the registry is the same, without a second
// index of every name. It refuses what ParseRegistryFile refuses, with the same words.
RegistryFileParse ParseRegistryFileForImport(const std::string& text);

// A name the format can hold: UTF-8 text without control characters.
bool IsStorableName(const std::string& name);

}  // namespace platform::linux_desktop
