// A key of the registry a backend owns, held open for as long as the object lives (where the
// store is locked while a key is open, the lock goes with it) and closed on every way out; its
// values read whole. The program holds its keys in CRegKeyOwner, over the functions of api.h.
#pragma once

#include <optional>
#include <string>

#include "platform/memory_registry.h"
#include "platform/registry.h"

namespace platform {

class RegistryKey {
 public:
  // Opens the key at path below HKEY_CURRENT_USER (with create, makes it when absent); a key
  // that does not open leaves the object empty.
  RegistryKey(Registry& registry, const std::string& path, REGSAM access, bool create = false);
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  explicit operator bool() const { return key_ != nullptr; }
  HKEY Get() const { return key_; }

  // The value's type and bytes as stored; nullopt when the key is empty or the value missing.
  std::optional<RegistryValue> Value(const std::string& name) const;
  bool SetValue(const std::string& name, const RegistryValue& value);
  // True when the value is gone, also when it was never there.
  bool DeleteValue(const std::string& name);

 private:
  Registry& registry_;
  HKEY key_ = nullptr;
};

}  // namespace platform
