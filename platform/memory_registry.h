// MemoryRegistry: the current user's keys and values held in memory, with the platform's
// rules: key and value names matched without letter case (kept as first written), typed
// values of any length, handles with the access they were opened for, and one predefined root,
// HKEY_CURRENT_USER. The simulated machine and the Linux store both keep their keys here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace platform {

struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;

  bool operator==(const RegistryValue&) const = default;
};

// One key with its values, as a store saves it: the path below HKEY_CURRENT_USER (components
// joined by backslashes, "" for the root itself) and the values in the order first written.
struct RegistryKeyContents {
  std::string path;
  std::vector<std::pair<std::string, RegistryValue>> values;

  bool operator==(const RegistryKeyContents&) const = default;
};

// Text helpers for the common value forms.
RegistryValue StringValue(const std::string& text, DWORD type = REG_SZ);  // text and one NUL
RegistryValue DwordValue(DWORD number);                                  // 4 bytes, lowest first

class MemoryRegistry : public Registry {
 public:
  MemoryRegistry();
  ~MemoryRegistry() override;

  // --- Registry -------------------------------------------------------------------------------
  LSTATUS OpenKey(HKEY root, const std::string& subKey, REGSAM access, bool create, HKEY* result) override;
  LSTATUS QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) override;
  LSTATUS SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) override;
  LSTATUS DeleteValue(HKEY key, const std::string& name) override;
  LSTATUS DeleteKey(HKEY key, const std::string& subKey) override;
  LSTATUS QueryKeyCounts(HKEY key, DWORD* subKeys, DWORD* values) override;
  LSTATUS FlushKey(HKEY key) override;  // memory keeps nothing for later
  LSTATUS CloseKey(HKEY key) override;

  // --- Direct access by path below HKEY_CURRENT_USER, without handles ---------------------
  // For loading and saving a store, and for tests that set up or look at a machine.
  bool KeyExists(const std::string& path) const;
  void CreateKey(const std::string& path);  // with the keys above it
  bool RemoveKey(const std::string& path);  // with everything below it
  void PutValue(const std::string& path, const std::string& name, RegistryValue value);  // creates the key
  std::optional<RegistryValue> FindValue(const std::string& path, const std::string& name) const;
  bool RemoveValue(const std::string& path, const std::string& name);

  // Every key that holds a value or has no subkey, parents before children, siblings by name
  // without case. A key with subkeys and no value is implied by their paths (Import makes it
  // again), so the list grows with the length of the keys' paths, never with the square of
  // their depth. The root appears only when it holds values.
  std::vector<RegistryKeyContents> Export() const;
  // The keys Export lists, in its order, each handed to visit as it is held (no copy): for
  // writing a large store out.
  using KeyVisitor =
      std::function<void(const std::string& path, const std::vector<std::pair<std::string, RegistryValue>>& values)>;
  void ForEachExportedKey(const KeyVisitor& visit) const;
  // Replaces every key and value. Open handles stay open and find their keys by path.
  void Import(const std::vector<RegistryKeyContents>& keys);
  // The same, taking the values over instead of copying them.
  void Import(std::vector<RegistryKeyContents>&& keys);

  std::size_t OpenHandleCount() const { return handles_.size(); }
  // The key path an open handle stands for; nullopt for a handle that is not open.
  std::optional<std::string> PathOfHandle(HKEY key) const;
  // Grows with every change of keys or values (not with opening or closing handles), so a
  // store can tell whether a call changed anything.
  std::uint64_t Generation() const { return generation_; }

 private:
  struct Node;
  struct Handle {
    std::vector<std::string> path;  // components as first written
    REGSAM access = 0;
  };

  // The handle's key path and access; nullopt when it is neither open nor the root.
  std::optional<Handle> Resolve(HKEY key) const;
  Node* Find(const std::vector<std::string>& path) const;
  Node* FindOrCreate(const std::vector<std::string>& path);
  LSTATUS NodeOf(HKEY key, REGSAM needed, Node** node) const;
  // Takes the value out of the node; false when it holds none of that name.
  bool EraseValue(Node& node, const std::string& name);

  std::unique_ptr<Node> root_;
  std::map<std::uintptr_t, Handle> handles_;
  std::uintptr_t nextHandle_ = 0x1000;
  std::uint64_t generation_ = 0;
};

// The components of a key path: split at backslashes, empty components dropped.
std::vector<std::string> SplitKeyPath(const std::string& path);
// Names compared the way the registry compares them: ASCII letters without case.
bool SameRegistryName(const std::string& a, const std::string& b);

}  // namespace platform
