// The registry store's file parser over any text. Beyond "no crash": what it accepts is written
// back in a form that parses to the same keys and values and is written back identically (parse,
// write, parse again: the same), a refusal names its line, and the keys as the store holds them
// after loading them are written back as they are. The store's own load (the parse that leaves
// merging to the registry's import) holds the same keys, and its writing straight from the
// registry gives the same text as writing what the registry exports.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "fuzz/promise.h"
#include "platform/linux/store/registry_file_format.h"
#include "platform/memory_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const platform::linux_desktop::RegistryFileParse parsed = platform::linux_desktop::ParseRegistryFile(text);
  platform::linux_desktop::RegistryFileParse forImport = platform::linux_desktop::ParseRegistryFileForImport(text);
  Require(forImport.ok == parsed.ok && forImport.error == parsed.error,
          "the store's load refuses what the parse refuses, with the same words");
  if (!parsed.ok) {
    Require(parsed.error.rfind("line ", 0) == 0, "a refusal names its line");
    return 0;
  }
  const std::string written = platform::linux_desktop::SerializeRegistryFile(parsed.keys);
  const platform::linux_desktop::RegistryFileParse again = platform::linux_desktop::ParseRegistryFile(written);
  Require(again.ok, "what was written parses");
  Require(again.keys == parsed.keys, "what was written parses to the same keys and values");
  Require(platform::linux_desktop::SerializeRegistryFile(again.keys) == written, "it is written back identically");

  // The store loads the keys into memory and writes what memory holds.
  platform::MemoryRegistry memory;
  memory.Import(parsed.keys);
  const auto held = memory.Export();
  const platform::linux_desktop::RegistryFileParse stored = platform::linux_desktop::ParseRegistryFile(platform::linux_desktop::SerializeRegistryFile(held));
  Require(stored.ok && stored.keys == held, "the keys the store holds are written back as they are");

  platform::MemoryRegistry loaded;
  loaded.Import(std::move(forImport.keys));
  Require(loaded.Export() == held, "the store's load holds the same keys as the parse");
  Require(platform::linux_desktop::SerializeRegistryFile(loaded) == platform::linux_desktop::SerializeRegistryFile(held),
          "the store writes from the registry what the registry exports");
  return 0;
}
