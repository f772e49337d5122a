// The current user's registry on the Linux desktop: one text file in the registry editor's
// export format (registry_file_format.h), readable and writable by the user alone.
//
// Several processes share the file (Tarsel, a second Tarsel, the started browser's launcher),
// so the store holds an exclusive lock (flock on "<file>.lock") from the opening of a key until
// its last open key is closed, reads the file afresh when it takes the lock, and writes it after
// every change while it still holds the lock: two processes never interleave their changes.
// Each write replaces the file atomically and durably (a temporary file, flushed, renamed), so a
// process killed while writing leaves the old file or the new one, never a torn one.
//
// A missing file is a first run: the store starts it with the Internet Settings key, empty. A file
// that cannot be read or parsed is never overwritten: no key opens, and each attempt says why in
// one line on standard error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/memory_registry.h"
#include "platform/registry.h"

namespace linuxdesk {

// TARSEL_REGISTRY_FILE when set, else <user configuration directory>/tarsel/registry.reg.
std::string UserRegistryFilePath();

class RegistryStore final : public platform::Registry {
 public:
  explicit RegistryStore(std::string filePath);
  ~RegistryStore() override;
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  LSTATUS OpenKey(HKEY root, const std::string& subKey, REGSAM access, bool create, HKEY* result) override;
  LSTATUS QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) override;
  LSTATUS SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) override;
  LSTATUS DeleteValue(HKEY key, const std::string& name) override;
  LSTATUS DeleteKey(HKEY key, const std::string& subKey) override;
  LSTATUS QueryKeyCounts(HKEY key, DWORD* subKeys, DWORD* values) override;
  LSTATUS CloseKey(HKEY key) override;

  const std::string& filePath() const { return path_; }
  bool holdsLock() const { return locked_; }

 private:
  class Access;

  bool Begin();  // takes the lock and reads the file, unless a key is open already
  void End();    // gives the lock back once no key is open
  bool Load();
  // Writes the file when the last call changed something; when the write fails, the keys go
  // back to what the file holds and the call reports the failure.
  LSTATUS Commit();
  void Unlock();

  std::string path_;
  std::string lockPath_;
  int lockFd_ = -1;
  bool locked_ = false;
  int openKeys_ = 0;
  platform::MemoryRegistry memory_;
  std::vector<platform::RegistryKeyContents> onDisk_;
  std::uint64_t onDiskGeneration_ = 0;
};

// The store of the user's registry file, for the desktop backend.
std::unique_ptr<platform::Registry> OpenUserRegistry();

}  // namespace linuxdesk
