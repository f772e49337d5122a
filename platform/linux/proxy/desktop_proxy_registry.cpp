/*
 * Serves the four proxy values of the Internet Settings key from the desktop's settings and passes
 * all other registry calls to the underlying store. OpenKey first runs the recovery, then copies
 * what the desktop shows into a private registry kept under the store's handle. Reads and writes
 * of the four names go to that copy, and CloseKey hands it to Commit, which compares it with what
 * was shown and changes the desktop. A record in the store carries the user's own state across
 * openings and processes, and its owner text marks it as complete.
 */
#include "platform/linux/proxy/desktop_proxy_registry.h"

#include <strings.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/error_line.h"
#include "platform/registry_key.h"

namespace platform::linux_desktop {

namespace {

using platform::kInternetSettingsPath;
constexpr char kStateName[] = "State";
constexpr char kOwnerName[] = "Owner";  // "pid start-time boot-id", written last
// Parent of the record's key, so it can be deleted only after the record and only when it is
// empty.
constexpr char kTarselKey[] = "Software\\Tarsel";
using platform::kProxyEnableName;
// ProxyEnable is left out because it is a number and needs its own checks wherever these three are
// handled as text.
constexpr const char* kTextNames[] = {platform::kProxyServerName, platform::kProxyOverrideName,
                                      platform::kAutoConfigUrlName};

void Report(const std::string& line) { platform::ReportLine("desktop proxy settings", line); }

// Case is ignored, as in registry names, so "proxyserver" reaches the desktop just as
// "ProxyServer" does.
bool SameName(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

bool IsInternetSettingsPath(const std::string& path) {
  // Trailing backslashes are cut from a copy, so a path ending in one or several of them still
  // matches.
  std::string trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
  return SameName(trimmed, kInternetSettingsPath);
}

bool IsDesktopValue(const std::string& name) {
  for (const char* text : kTextNames)
    if (SameName(name, text)) return true;
  return SameName(name, kProxyEnableName);
}

// The text member named by one of the three text values.
template <typename Values>
auto TextOf(Values& values, const std::string& name) -> decltype(&values.proxyServer) {
  if (SameName(name, platform::kProxyServerName)) return &values.proxyServer;
  if (SameName(name, platform::kProxyOverrideName)) return &values.proxyOverride;
  // Any other name ends up here too, so callers must rule out ProxyEnable before they ask.
  return &values.autoConfigUrl;
}

// A text value as the desktop's saved state keeps it: REG_SZ with its NUL.
std::optional<std::string> TextValue(const platform::RegistryKey& key, const char* name) {
  const std::optional<platform::RegistryValue> value = key.Value(name);
  // The emptiness test must come before back(), which is undefined on an empty vector.
  if (!value || value->type != REG_SZ || value->data.empty() || value->data.back() != '\0') return std::nullopt;
  return std::string(value->data.begin(), value->data.end() - 1);
}

struct SavedRecord {
  // Only Complete guarantees that state is set and the owner was read, so check the kind before
  // using either.
  enum class Kind { None, CutShort, Broken, Complete } kind = Kind::None;
  std::optional<DesktopProxyState> state;
  platform::ProcessIdentity owner;
};

SavedRecord ReadRecord(const platform::RegistryKey& key) {
  SavedRecord record;
  if (!key) return record;
  const std::optional<std::string> owner = TextValue(key, kOwnerName);
  // The owner is looked at before the state: without it the writing never finished, and whatever
  // state text exists is not worth parsing.
  if (!owner) {
    record.kind = SavedRecord::Kind::CutShort;
    return record;
  }
  std::istringstream words(*owner);
  const std::optional<std::string> text = TextValue(key, kStateName);
  if (text) record.state = DesktopProxyState::Parse(*text);
  // The text "4321 987 abc" gives pid 4321, start time 987 and boot id "abc". The first two must
  // read as numbers; a missing third word just leaves bootId empty.
  const bool ownerRead = static_cast<bool>(words >> record.owner.pid >> record.owner.startTime);
  words >> record.owner.bootId;  // absent where the system names no boot
  if (!ownerRead || !record.state) {
    Report(std::string("the saved state under HKEY_CURRENT_USER\\") + kSavedDesktopProxyKey +
           " does not read; it is left as it is");
    // Kept apart from CutShort because this record may hold the user's only saved state, so
    // callers neither delete nor overwrite it.
    record.kind = SavedRecord::Kind::Broken;
    return record;
  }
  record.kind = SavedRecord::Kind::Complete;
  return record;
}

bool WriteRecord(platform::Registry& store, const DesktopProxyState& state, const platform::ProcessIdentity& owner) {
  platform::RegistryKey key(store, kSavedDesktopProxyKey, KEY_READ | KEY_WRITE, true);
  // The && chain fixes the order: if the state cannot be stored, the owner is not written and the
  // record reads as cut short.
  return key && key.SetValue(kStateName, platform::StringValue(state.ToText())) &&
         key.SetValue(kOwnerName, platform::StringValue(std::to_string(owner.pid) + " " +
                                                        std::to_string(owner.startTime) + " " + owner.bootId));
}

// Removes the saved state, and Tarsel's own key when nothing is left in it.
void RemoveRecord(platform::Registry& store) {
  if (store.DeleteKey(HKEY_CURRENT_USER, kSavedDesktopProxyKey) != ERROR_SUCCESS) return;
  HKEY tarsel = nullptr;
  if (store.OpenKey(HKEY_CURRENT_USER, kTarselKey, KEY_READ, false, &tarsel) != ERROR_SUCCESS) return;
  DWORD subKeys = 0, values = 0;
  // A failed count is treated as not empty, so the parent key is deleted only when it is known to
  // hold nothing.
  const bool empty = store.QueryKeyCounts(tarsel, &subKeys, &values) == ERROR_SUCCESS && subKeys == 0 && values == 0;
  store.CloseKey(tarsel);
  if (empty) store.DeleteKey(HKEY_CURRENT_USER, kTarselKey);
}

bool IsOwnedBy(const platform::ProcessIdentity& owner, const platform::ProcessIdentity& self) {
  // A pid alone is not enough, since the system reuses it: pid 4321 with start time 987 and pid
  // 4321 with start time 1500 are two processes.
  return owner.pid == self.pid && owner.startTime == self.startTime && owner.bootId == self.bootId;
}

}  // namespace

void RecoverDesktopProxy(platform::Registry& store, DesktopProxySettings& desktop, const ProcessLiveness& liveness) {
  // Held open throughout, so that no other process sees the state half put back.
  platform::RegistryKey key(store, kSavedDesktopProxyKey, KEY_READ | KEY_WRITE);
  if (!key) return;
  const SavedRecord record = ReadRecord(key);
  switch (record.kind) {
    case SavedRecord::Kind::None:
    case SavedRecord::Kind::Broken:
      return;
    case SavedRecord::Kind::CutShort:
      RemoveRecord(store);
      return;
    case SavedRecord::Kind::Complete:
      // A record of this very process is still in use. OpenKey comes through here each time, and
      // without the first test the process could undo its own change.
      if (IsOwnedBy(record.owner, liveness.self()) || liveness.isRunning(record.owner)) return;
      // Kept when it cannot be put back, for the next try.
      if (desktop.PutBack(*record.state)) RemoveRecord(store);
      return;
  }
}

DesktopProxyRegistry::DesktopProxyRegistry(std::unique_ptr<platform::Registry> store,
                                           std::unique_ptr<DesktopProxySettings> desktop, ProcessLiveness liveness)
    : store_(std::move(store)), desktop_(std::move(desktop)), liveness_(std::move(liveness)) {
  // Runs in the body, once all three members are set. Both pointers are dereferenced here, so
  // neither may be null.
  RecoverDesktopProxy(*store_, *desktop_, liveness_);
}

DesktopProxyRegistry::~DesktopProxyRegistry() = default;

// Null sends the caller on to the store: either the name is not one of the four, or the handle is
// not an opening of Internet Settings. The pointer is good until CloseKey erases the entry.
DesktopProxyRegistry::Opening* DesktopProxyRegistry::OpeningOf(HKEY key, const std::string& name) {
  if (!IsDesktopValue(name)) return nullptr;
  const auto found = openings_.find(key);
  return found != openings_.end() ? found->second.get() : nullptr;
}

LSTATUS DesktopProxyRegistry::OpenKey(HKEY root, const std::string& subKey, REGSAM access, bool create, HKEY* result) {
  const LSTATUS status = store_->OpenKey(root, subKey, access, create, result);
  // The store's key is opened first because its handle becomes the map key below. A failed opening
  // leaves nothing to track.
  if (status != ERROR_SUCCESS || root != HKEY_CURRENT_USER || !IsInternetSettingsPath(subKey)) return status;

  // Must come before Read(), or the values left by a process that has gone would be taken for the
  // user's own.
  RecoverDesktopProxy(*store_, *desktop_, liveness_);
  auto opening = std::make_unique<Opening>();
  // Stays unchanged for the life of the opening; Commit compares against it to tell which values
  // were written.
  opening->shown = desktop_->Read();
  for (const char* name : kTextNames)
    opening->values.PutValue(kInternetSettingsPath, name, platform::StringValue(*TextOf(opening->shown, name)));
  opening->values.PutValue(kInternetSettingsPath, kProxyEnableName, platform::DwordValue(opening->shown.proxyEnable));
  opening->values.OpenKey(HKEY_CURRENT_USER, kInternetSettingsPath, access, false, &opening->key);
  openings_[*result] = std::move(opening);
  return ERROR_SUCCESS;
}

LSTATUS DesktopProxyRegistry::QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) {
  if (Opening* opening = OpeningOf(key, name)) return opening->values.QueryValue(opening->key, name, type, data, size);
  return store_->QueryValue(key, name, type, data, size);
}

LSTATUS DesktopProxyRegistry::SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) {
  // Only the private copy changes here, so a success does not mean the desktop accepted the value.
  // A refusal shows up at CloseKey.
  if (Opening* opening = OpeningOf(key, name)) return opening->values.SetValue(opening->key, name, type, data, size);
  return store_->SetValue(key, name, type, data, size);
}

LSTATUS DesktopProxyRegistry::DeleteValue(HKEY key, const std::string& name) {
  // The desktop always has the four; what a deletion would mean there is not guessed.
  if (OpeningOf(key, name) != nullptr) return ERROR_ACCESS_DENIED;
  return store_->DeleteValue(key, name);
}

LSTATUS DesktopProxyRegistry::DeleteKey(HKEY key, const std::string& subKey) { return store_->DeleteKey(key, subKey); }

LSTATUS DesktopProxyRegistry::QueryKeyCounts(HKEY key, DWORD* subKeys, DWORD* values) {
  // These counts come from the store alone, without regard to the values an opening serves.
  return store_->QueryKeyCounts(key, subKeys, values);
}

// Values waiting in an opening are not pushed out by this; only CloseKey does that.
LSTATUS DesktopProxyRegistry::FlushKey(HKEY key) { return store_->FlushKey(key); }

LSTATUS DesktopProxyRegistry::CloseKey(HKEY key) {
  if (const auto found = openings_.find(key); found != openings_.end()) {
    // While the store's key is still open, so its lock still stands.
    const std::unique_ptr<Opening> opening = std::move(found->second);
    // Erased before Commit, so the handle is forgotten whether or not the change succeeds.
    openings_.erase(found);
    if (!Commit(*opening)) {
      // The closing fails: the desktop is as it was before the values were written.
      store_->CloseKey(key);
      // The handle is already closed despite the error, so the caller must not close it again.
      return ERROR_WRITE_FAULT;
    }
  }
  return store_->CloseKey(key);
}

bool DesktopProxyRegistry::Commit(const Opening& opening) {
  // Starts from the shown values, so a name that was not written keeps what the opening saw.
  InternetSettings target = opening.shown;
  bool changed = false;
  for (const char* name : {platform::kProxyServerName, platform::kProxyOverrideName, platform::kAutoConfigUrlName,
                           platform::kProxyEnableName}) {
    const std::optional<platform::RegistryValue> value = opening.values.FindValue(kInternetSettingsPath, name);
    const platform::RegistryValue shown = SameName(name, kProxyEnableName)
                                              ? platform::DwordValue(opening.shown.proxyEnable)
                                              : platform::StringValue(*TextOf(opening.shown, name));
    if (!value || *value == shown) continue;
    changed = true;
    if (SameName(name, kProxyEnableName)) {
      // The size is checked before DwordFromBytes reads the four bytes.
      if (value->type != REG_DWORD || value->data.size() != 4) {
        Report("ProxyEnable is not a 4-byte number; the desktop's proxy settings are left as they were");
        return false;
      }
      target.proxyEnable = platform::DwordFromBytes(value->data.data());
    } else {
      // The first NUL must also be the last byte. The bytes "a", NUL, "b", NUL are refused, as the
      // first NUL is at index 1 and the last at 3, while a single NUL passes as an empty text.
      if ((value->type != REG_SZ && value->type != REG_EXPAND_SZ) || value->data.empty() || value->data.back() != 0 ||
          std::find(value->data.begin(), value->data.end(), 0) != value->data.end() - 1) {
        Report(std::string(name) + " is not one text; the desktop's proxy settings are left as they were");
        return false;
      }
      TextOf(target, name)->assign(value->data.begin(), value->data.end() - 1);
    }
  }
  // An opening that was only read, or whose result the desktop already shows, ends here without
  // touching the record.
  if (!changed || SameInternetSettings(target, desktop_->Read())) return true;

  platform::RegistryKey recordKey(*store_, kSavedDesktopProxyKey, KEY_READ | KEY_WRITE);
  const SavedRecord record = ReadRecord(recordKey);
  // Going on would replace the unreadable record with a new one and lose what it holds.
  if (record.kind == SavedRecord::Kind::Broken) {
    Report("the desktop's proxy settings are left as they were, as the user's own state could not be kept");
    return false;
  }
  // Compared with the record, not with this opening, so the return may come many openings later:
  // with ProxyEnable 0 in the record, an opening that shows 1 and writes 0 ends here if the other
  // three match as well.
  if (record.kind == SavedRecord::Kind::Complete && SameInternetSettings(target, record.state->shown)) {
    // The user's own values come back: the whole state, exactly. Kept for the next try when it
    // cannot be put back.
    if (!desktop_->PutBack(*record.state)) return false;
    RemoveRecord(*store_);
    return true;
  }
  // The record is not written again. If the user had A and this process set B and then C, it must
  // still hold A, not B.
  if (record.kind == SavedRecord::Kind::Complete) return desktop_->Write(target);
  // The first change: the user's whole state is kept before anything is written.
  const DesktopProxyState state = desktop_->Capture();
  // On disk before the desktop changes: the store would otherwise write it only when its last
  // key closes.
  if (!WriteRecord(*store_, state, liveness_.self()) || store_->FlushKey(HKEY_CURRENT_USER) != ERROR_SUCCESS) {
    Report(std::string("the user's own state cannot be saved under HKEY_CURRENT_USER\\") + kSavedDesktopProxyKey +
           "; the desktop's proxy settings are left as they were");
    // Clears whatever part of the record was stored; the desktop has not been touched yet.
    RemoveRecord(*store_);
    return false;
  }
  if (desktop_->Write(target)) return true;
  // All or nothing: whatever part of the change stands is taken back, and the saved state goes
  // only once the desktop holds it again.
  if (desktop_->Holds(state) || desktop_->PutBack(state)) RemoveRecord(*store_);
  // Reported as a failure even when the desktop was restored. If it was not, the record stays, so
  // a later opening or recovery can still use it.
  return false;
}

}  // namespace platform::linux_desktop
