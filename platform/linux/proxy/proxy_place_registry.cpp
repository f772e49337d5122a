#include "platform/linux/proxy/proxy_place_registry.h"

#include <strings.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/error_line.h"
#include "platform/linux/proxy/gnome/gnome_proxy_place.h"
#include "platform/linux/proxy/switch_record.h"
#include "platform/linux/session/backend_settings.h"
#include "platform/registry_key.h"

namespace platform::linux_desktop {

namespace {

using platform::kInternetSettingsPath;
using platform::kProxyEnableName;
constexpr const char* kTextNames[] = {platform::kProxyServerName, platform::kProxyOverrideName,
                                      platform::kAutoConfigUrlName};

void Report(const std::string& line) { platform::ReportLine("desktop proxy settings", line); }

bool SameName(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

bool IsInternetSettingsPath(const std::string& path) {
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
  return &values.autoConfigUrl;
}

// The keys someone else changed since Tarsel wrote them are left as they are: said once.
void SayLeftAsChanged(const PutBackOutcome& outcome) {
  if (outcome.leftAsChanged.empty()) return;
  std::string keys;
  for (const std::string& key : outcome.leftAsChanged) keys += (keys.empty() ? "" : ", ") + key;
  Report("changed by someone else while Tarsel ran, so left as they are now: " + keys);
}

}  // namespace

void ProxyPlaceRegistry::Recover() {
  // The record's key is held open throughout, so that no other process sees the state half
  // put back.
  platform::RegistryKey key(*store_, kSavedDesktopProxyKey, KEY_READ | KEY_WRITE);
  if (!key) return;
  const SwitchRecord record = ReadSwitchRecord(*store_);
  if (record.kind == SwitchRecord::Kind::CutShort) RemoveSwitchRecord(*store_);
  if (record.kind != SwitchRecord::Kind::Complete) return;
  if (record.owner == liveness_.self() || liveness_.isRunning(record.owner)) return;
  const PutBackOutcome outcome = places_->PutBack(record.state);
  TraceMoment("proxy settings put back");
  SayLeftAsChanged(outcome);
  if (!outcome.done) {
    // Kept for the next try.
    Report("the user's own proxy settings cannot be put back now (" + outcome.why + "); they stay saved");
    return;
  }
  RemoveSwitchRecord(*store_);
  recovered_ = record.state.shown;
}

ProxyPlaceRegistry::ProxyPlaceRegistry(std::unique_ptr<platform::Registry> store, std::unique_ptr<PlaceSwitch> places,
                                       ProcessLiveness liveness)
    : store_(std::move(store)), places_(std::move(places)), liveness_(std::move(liveness)) {
  Recover();
}

ProxyPlaceRegistry::~ProxyPlaceRegistry() = default;

ProxyPlaceRegistry::Opening* ProxyPlaceRegistry::OpeningOf(HKEY key, const std::string& name) {
  if (!IsDesktopValue(name)) return nullptr;
  const auto found = openings_.find(key);
  return found != openings_.end() ? found->second.get() : nullptr;
}

LSTATUS ProxyPlaceRegistry::OpenKey(HKEY root, const std::string& subKey, REGSAM access, bool create, HKEY* result) {
  const LSTATUS status = store_->OpenKey(root, subKey, access, create, result);
  if (status != ERROR_SUCCESS || root != HKEY_CURRENT_USER || !IsInternetSettingsPath(subKey)) return status;

  Recover();
  TraceMoment("proxy settings key opened");
  auto opening = std::make_unique<Opening>();
  opening->shown = places_->Read();
  for (const char* name : kTextNames)
    opening->values.PutValue(kInternetSettingsPath, name, platform::StringValue(*TextOf(opening->shown, name)));
  opening->values.PutValue(kInternetSettingsPath, kProxyEnableName, platform::DwordValue(opening->shown.proxyEnable));
  opening->values.OpenKey(HKEY_CURRENT_USER, kInternetSettingsPath, access, false, &opening->key);
  openings_[*result] = std::move(opening);
  return ERROR_SUCCESS;
}

LSTATUS ProxyPlaceRegistry::QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) {
  if (Opening* opening = OpeningOf(key, name)) return opening->values.QueryValue(opening->key, name, type, data, size);
  return store_->QueryValue(key, name, type, data, size);
}

LSTATUS ProxyPlaceRegistry::SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) {
  if (Opening* opening = OpeningOf(key, name)) return opening->values.SetValue(opening->key, name, type, data, size);
  return store_->SetValue(key, name, type, data, size);
}

LSTATUS ProxyPlaceRegistry::DeleteValue(HKEY key, const std::string& name) {
  // The desktop always has the four; what a deletion would mean there is not guessed.
  if (OpeningOf(key, name) != nullptr) return ERROR_ACCESS_DENIED;
  return store_->DeleteValue(key, name);
}

LSTATUS ProxyPlaceRegistry::DeleteKey(HKEY key, const std::string& subKey) { return store_->DeleteKey(key, subKey); }

LSTATUS ProxyPlaceRegistry::QueryKeyCounts(HKEY key, DWORD* subKeys, DWORD* values) {
  return store_->QueryKeyCounts(key, subKeys, values);
}

LSTATUS ProxyPlaceRegistry::FlushKey(HKEY key) { return store_->FlushKey(key); }

LSTATUS ProxyPlaceRegistry::CloseKey(HKEY key) {
  lastFailure_.clear();
  if (const auto found = openings_.find(key); found != openings_.end()) {
    // While the store's key is still open, so its lock still stands.
    const std::unique_ptr<Opening> opening = std::move(found->second);
    openings_.erase(found);
    putBack_ = false;
    firstSwitch_.reset();
    if (!Commit(*opening)) {
      // The closing fails: the desktop is as it was before the values were written.
      store_->CloseKey(key);
      return ERROR_WRITE_FAULT;
    }
    TraceMoment("proxy settings written and read back");
    const LSTATUS closed = store_->CloseKey(key);
    if (closed != ERROR_SUCCESS && putBack_) {
      // The user's settings are back; only the record of the switch could not be removed from
      // the file, and whoever finds it next sees them back already and removes it.
      Report("the user's own proxy settings are back, but the registry file could not record it (" +
             store_->LastFailure() + ")");
      return ERROR_SUCCESS;
    }
    if (closed != ERROR_SUCCESS && firstSwitch_) {
      // The switch cannot stand where the file cannot keep its record: it is taken back.
      Report("the registry file cannot keep the record of the switch (" + store_->LastFailure() +
             "); the proxy settings are taken back");
      places_->PutBack(*firstSwitch_);
    }
    return closed;
  }
  return store_->CloseKey(key);
}

bool ProxyPlaceRegistry::Commit(const Opening& opening) {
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
      if (value->type != REG_DWORD || value->data.size() != 4) {
        Refuse("ProxyEnable is not a 4-byte number");
        return false;
      }
      target.proxyEnable = platform::DwordFromBytes(value->data.data());
    } else {
      if ((value->type != REG_SZ && value->type != REG_EXPAND_SZ) || value->data.empty() || value->data.back() != 0 ||
          std::find(value->data.begin(), value->data.end(), 0) != value->data.end() - 1) {
        Refuse(std::string(name) + " is not one text");
        return false;
      }
      TextOf(target, name)->assign(value->data.begin(), value->data.end() - 1);
    }
  }
  // What the recovery put back just before, key by key, the program may write back whole: it
  // stands already, with the keys someone changed since as they set them. Only the next
  // closing may mean that.
  const std::optional<InternetSettings> recovered = std::exchange(recovered_, std::nullopt);
  if (!changed) return true;

  const SwitchRecord record = ReadSwitchRecord(*store_);
  switch (record.kind) {
    case SwitchRecord::Kind::Broken:
      Refuse("the user's own state could not be kept (the record of an earlier switch does not read)");
      return false;
    case SwitchRecord::Kind::Complete:
      // The user's own values come back: the whole state, exactly, where it is still Tarsel's.
      if (SameInternetSettings(target, record.state.shown)) return PutBack(record.state);
      if (SameInternetSettings(target, places_->Read())) return true;
      return NextSwitch(record, target);
    case SwitchRecord::Kind::None:
    case SwitchRecord::Kind::CutShort:
      if (recovered && SameInternetSettings(target, *recovered)) return true;
      if (SameInternetSettings(target, places_->Read())) return true;
      return FirstSwitch(target);
  }
  return false;
}

void ProxyPlaceRegistry::Refuse(const std::string& why) {
  lastFailure_ = why;
  Report(why + "; the proxy settings are left as they were");
}

std::string ProxyPlaceRegistry::LastFailure() const {
  return lastFailure_.empty() ? store_->LastFailure() : lastFailure_;
}

bool ProxyPlaceRegistry::PutBack(const SwitchState& state) {
  const PutBackOutcome outcome = places_->PutBack(state);
  SayLeftAsChanged(outcome);
  if (!outcome.done) {
    // Kept for the next try.
    lastFailure_ = outcome.why;
    Report("the user's own proxy settings cannot be put back (" + outcome.why + ")");
    return false;
  }
  RemoveSwitchRecord(*store_);
  putBack_ = true;
  return true;
}

bool ProxyPlaceRegistry::FirstSwitch(const InternetSettings& target) {
  std::string why;
  std::optional<SwitchState> state = places_->Capture(&why);
  const std::optional<SwitchPlan> plan = state ? places_->Plan(target, &why) : std::nullopt;
  if (!plan) {
    Refuse(why);
    return false;
  }
  for (PlaceChange& place : state->places) place.applied = {Overlay({}, plan->at(place.place))};
  // The user's whole state is on disk before anything changes.
  if (!WriteSwitchRecord(*store_, *state, liveness_.self())) {
    Refuse(std::string("the user's own state cannot be saved under HKEY_CURRENT_USER\\") + kSavedDesktopProxyKey);
    RemoveSwitchRecord(*store_);
    return false;
  }
  if (places_->Apply(*plan, &why)) {
    firstSwitch_ = std::move(*state);
    return true;
  }
  Refuse(why);
  // The record goes only once the places hold the user's state again.
  if (places_->Holds(*state)) RemoveSwitchRecord(*store_);
  return false;
}

bool ProxyPlaceRegistry::NextSwitch(const SwitchRecord& record, const InternetSettings& target) {
  SwitchState state = record.state;
  std::string why;
  const std::optional<SwitchPlan> plan = places_->Plan(target, &why);
  if (!plan) {
    Refuse(why);
    return false;
  }
  // While the change is under way, either of Tarsel's states may stand; an earlier Tarsel's
  // record, which knows none, keeps putting everything back.
  std::vector<PlaceKeys> after;
  for (PlaceChange& place : state.places) {
    const auto planned = plan->find(place.place);
    if (place.applied.empty() || planned == plan->end()) {
      after.push_back(place.applied.empty() ? PlaceKeys() : place.applied.back());
      continue;
    }
    after.push_back(Overlay(place.applied.back(), planned->second));
    place.applied = {place.applied.back(), after.back()};
  }
  if (!WriteSwitchRecord(*store_, state, record.owner)) {
    Refuse("the record of the switch cannot be written");
    return false;
  }
  const bool applied = places_->Apply(*plan, &why);
  if (!applied) Refuse(why);
  for (std::size_t i = 0; i < state.places.size(); ++i)
    if (!state.places[i].applied.empty()) state.places[i].applied = {applied ? after[i] : state.places[i].applied.front()};
  WriteSwitchRecord(*store_, state, record.owner);
  return applied;
}

}  // namespace platform::linux_desktop
