// The user's registry with the four Internet Settings values served by the desktop's proxy
// settings (desktop_proxy_settings.h); every other key and value stays in the store beneath.
//
// The values written through one opening of the Internet Settings key reach the desktop as one
// change when the key is closed. Before the first change, the desktop's whole state is saved
// under Tarsel's own key (kSavedDesktopProxyKey), with its owner; when the four values that the
// desktop showed then are written back, that state is put back instead, key by key (keys the
// user had not set are reset), and the saved state is removed. A saved state whose owner has
// gone is put back the next time the registry is made or the Internet Settings key is opened.
// The Internet Settings key is held open in the store meanwhile, so its lock keeps two
// processes from changing the desktop's settings at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/linux/proxy/desktop_proxy_settings.h"
#include "platform/memory_registry.h"
#include "platform/registry.h"

namespace platform::linux_desktop {

inline constexpr char kSavedDesktopProxyKey[] = "Software\\Tarsel\\SavedDesktopProxy";

// Who a saved state belongs to, and whether that process still runs.
struct ProcessLiveness {
  std::function<platform::ProcessIdentity()> self;
  std::function<bool(const platform::ProcessIdentity&)> isRunning;
};

// Puts a saved state whose owner has gone back onto the desktop and removes it; a saved state
// cut short before its owner was written (the desktop was never changed then) is only removed.
// Nothing happens when there is none, or its owner runs. The recovery at start goes this way,
// and so can any other process that finds the owner gone.
void RecoverDesktopProxy(platform::Registry& store, DesktopProxySettings& desktop, const ProcessLiveness& liveness);

class DesktopProxyRegistry final : public platform::Registry {
 public:
  DesktopProxyRegistry(std::unique_ptr<platform::Registry> store, std::unique_ptr<DesktopProxySettings> desktop,
                       ProcessLiveness liveness);
  ~DesktopProxyRegistry() override;
  DesktopProxyRegistry(const DesktopProxyRegistry&) = delete;
  DesktopProxyRegistry& operator=(const DesktopProxyRegistry&) = delete;

  LSTATUS OpenKey(HKEY root, const std::string& subKey, REGSAM access, bool create, HKEY* result) override;
  LSTATUS QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) override;
  LSTATUS SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) override;
  LSTATUS DeleteValue(HKEY key, const std::string& name) override;
  LSTATUS DeleteKey(HKEY key, const std::string& subKey) override;
  LSTATUS QueryKeyCounts(HKEY key, DWORD* subKeys, DWORD* values) override;
  LSTATUS FlushKey(HKEY key) override;
  LSTATUS CloseKey(HKEY key) override;

 private:
  // One opening of the Internet Settings key: the four values as the desktop showed them then,
  // in a registry of their own so that reads and writes behave as the store's do.
  struct Opening {
    platform::MemoryRegistry values;
    HKEY key = nullptr;
    InternetSettings shown;
  };
  Opening* OpeningOf(HKEY key, const std::string& name);
  // The values written through the opening, onto the desktop; false when any part was refused
  // (then the desktop is as it was before).
  bool Commit(const Opening& opening);

  std::unique_ptr<platform::Registry> store_;
  std::unique_ptr<DesktopProxySettings> desktop_;
  ProcessLiveness liveness_;
  std::map<HKEY, std::unique_ptr<Opening>> openings_;
};

}  // namespace platform::linux_desktop
