/*
 * Wraps one key handle and turns the registry's status codes into optionals and bools; a failed
 * open leaves the handle null, and each later call tests for that before it reaches the registry.
 */
#include "platform/registry_key.h"

#include <algorithm>

namespace platform {

RegistryKey::RegistryKey(Registry& registry, const std::string& path, REGSAM access, bool create)
    : registry_(registry) {
  if (registry.OpenKey(HKEY_CURRENT_USER, path, access, create, &key_) != ERROR_SUCCESS) key_ = nullptr;
}

RegistryKey::~RegistryKey() {
  if (key_ != nullptr) registry_.CloseKey(key_);
}

std::optional<RegistryValue> RegistryKey::Value(const std::string& name) const {
  if (key_ == nullptr) return std::nullopt;
  RegistryValue value;
  DWORD size = 0;
  if (registry_.QueryValue(key_, name, &value.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  value.data.resize(size);
  // The first query gave only type and size. An empty value is already complete, so it skips the
  // second.
  if (size != 0 && registry_.QueryValue(key_, name, &value.type, value.data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The value may have shrunk between the queries: 8 bytes announced and 4 read leaves 4. The
  // minimum keeps this resize from adding zero bytes.
  value.data.resize(std::min<std::size_t>(size, value.data.size()));
  return value;
}

bool RegistryKey::SetValue(const std::string& name, const RegistryValue& value) {
  return key_ != nullptr && registry_.SetValue(key_, name, value.type, value.data.data(),
                                               static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

bool RegistryKey::DeleteValue(const std::string& name) {
  if (key_ == nullptr) return false;
  const LSTATUS status = registry_.DeleteValue(key_, name);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
