/*
 * Keeps a proxy switch as one registry value of GVariant text plus an owner, and reads it back in
 * the present form or an earlier one. Writing runs from the SwitchState through SwitchStateText to
 * the value, then to the owner, then to a flush. Reading asks for the owner first and parses the
 * state only when one is found; the outcome is the Kind of the returned record. SwitchStateText,
 * ParseSwitchState and kSwitchType share one layout, so a change to it has to reach all three.
 */
#include "platform/linux/proxy/switch_record.h"

#include <glib.h>

#include <memory>
#include <sstream>
#include <utility>

#include "platform/error_line.h"
#include "platform/linux/proxy/gnome/gnome_proxy_place.h"
#include "platform/linux/support/gobject_ptr.h"
#include "platform/registry_key.h"
#include "platform/saved_record.h"

namespace platform::linux_desktop {

namespace {

constexpr char kSwitchName[] = "Switch";
// A record of an earlier Tarsel: GNOME's keys with their GVariant values, and the four values.
constexpr char kEarlierStateName[] = "State";
// The owner as an earlier Tarsel wrote it: "pid start-time boot-id".
constexpr char kEarlierOwnerName[] = "Owner";
// The shown settings come first (server, override, auto-config URL, enable flag), then one entry
// per place: its name, the captured keys and a list of applied key sets. "ms" is a string that may
// be absent.
constexpr char kSwitchType[] = "((sssu)a(sa{sms}aa{sms}))";

void Report(const std::string& line) { platform::ReportLine("desktop proxy settings", line); }

// Returns a floating reference, which the builder call it is handed to takes over; a caller that
// keeps the value has to sink it.
GVariant* KeysVariant(const PlaceKeys& keys) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sms}"));
  // A null pointer for "ms" is stored as nothing, so a key without a value stays distinct from one
  // holding an empty string.
  for (const auto& [key, text] : keys) g_variant_builder_add(&builder, "{sms}", key.c_str(), text ? text->c_str() : nullptr);
  return g_variant_builder_end(&builder);
}

PlaceKeys KeysOf(GVariant* dictionary) {
  PlaceKeys keys;
  GVariantIter entries;
  g_variant_iter_init(&entries, dictionary);
  const gchar* key = nullptr;
  const gchar* text = nullptr;
  // The '&' borrows both strings from the dictionary, so there is nothing to free, and they are
  // valid only while it lives. A repeated key keeps its last value.
  while (g_variant_iter_next(&entries, "{&sm&s}", &key, &text))
    keys[key] = text != nullptr ? std::optional<std::string>(text) : std::nullopt;
  return keys;
}

GVariantPtr ParseVariant(const char* type, const std::string& text) {
  GError* error = nullptr;
  // The type has to be given: the text carries no annotations, and an empty array, written [],
  // does not tell its element type. With no end pointer passed, leftover text after the value is
  // an error too.
  GVariant* parsed = g_variant_parse(G_VARIANT_TYPE(type), text.c_str(), text.c_str() + text.size(), nullptr, &error);
  if (parsed == nullptr) {
    Report(std::string("the saved state does not read: ") + error->message);
    g_error_free(error);
    return nullptr;
  }
  return GVariantPtr(g_variant_ref_sink(parsed));
}

InternetSettings ShownOf(GVariant* shown) {
  const gchar *server = nullptr, *override = nullptr, *autoConfig = nullptr;
  guint32 enable = 0;
  // The strings are borrowed from `shown`, and the result is filled by position, so this order has
  // to match both the "(sssu)" layout and the fields of InternetSettings.
  g_variant_get(shown, "(&s&s&su)", &server, &override, &autoConfig, &enable);
  return InternetSettings{server, override, autoConfig, enable};
}

// An earlier Tarsel's record holds GNOME's keys only, and not what it applied: all of it goes
// back.
std::optional<SwitchState> ParseEarlierState(const std::string& text) {
  // Here the keys stand first and the shown settings second, the reverse of the present form, and
  // the values are variants, which GnomeKeyText turns into text.
  GVariantPtr whole = ParseVariant("(a{smv}(sssu))", text);
  if (!whole) return std::nullopt;
  GVariantPtr keys(g_variant_get_child_value(whole.get(), 0));
  GVariantPtr shown(g_variant_get_child_value(whole.get(), 1));
  PlaceChange gnome{"gnome", {}, {}};
  GVariantIter entries;
  g_variant_iter_init(&entries, keys.get());
  const gchar* path = nullptr;
  GVariant* raw = nullptr;
  while (g_variant_iter_next(&entries, "{&smv}", &path, &raw)) {
    // Each round hands over a new reference, or null for a key with no value; the pointer drops it
    // when the round ends.
    GVariantPtr value(raw);
    gnome.captured[path] = value ? std::optional<std::string>(GnomeKeyText(value.get())) : std::nullopt;
  }
  SwitchState state;
  state.shown = ShownOf(shown.get());
  state.places.push_back(std::move(gnome));
  return state;
}

// Accepts only a REG_SZ that ends in a null character and cuts off just that one: the bytes a, b,
// null give "ab", and a lone null gives an empty text, not nullopt.
std::optional<std::string> TextValue(const platform::RegistryKey& key, const char* name) {
  const std::optional<platform::RegistryValue> value = key.Value(name);
  if (!value || value->type != REG_SZ || value->data.empty() || value->data.back() != '\0') return std::nullopt;
  return std::string(value->data.begin(), value->data.end() - 1);
}

}  // namespace

std::string SwitchStateText(const SwitchState& state) {
  GVariantBuilder places;
  g_variant_builder_init(&places, G_VARIANT_TYPE("a(sa{sms}aa{sms})"));
  for (const PlaceChange& change : state.places) {
    GVariantBuilder applied;
    g_variant_builder_init(&applied, G_VARIANT_TYPE("aa{sms}"));
    for (const PlaceKeys& keys : change.applied) g_variant_builder_add_value(&applied, KeysVariant(keys));
    // '@' takes a finished GVariant, and the floating ones passed here are consumed, so none of
    // them needs an unref.
    g_variant_builder_add(&places, "(s@a{sms}@aa{sms})", change.place.c_str(), KeysVariant(change.captured),
                          g_variant_builder_end(&applied));
  }
  const InternetSettings& shown = state.shown;
  GVariantPtr whole(g_variant_ref_sink(g_variant_new("((sssu)@a(sa{sms}aa{sms}))", shown.proxyServer.c_str(),
                                                    shown.proxyOverride.c_str(), shown.autoConfigUrl.c_str(),
                                                    static_cast<guint32>(shown.proxyEnable),
                                                    g_variant_builder_end(&places))));
  gchar* text = g_variant_print(whole.get(), FALSE);
  std::string result = text;
  g_free(text);
  return result;
}

std::optional<SwitchState> ParseSwitchState(const std::string& text) {
  GVariantPtr whole = ParseVariant(kSwitchType, text);
  if (!whole) return std::nullopt;
  // The parse has already held the whole text to kSwitchType, so the children below can be taken
  // by index without checking their number or type.
  GVariantPtr shown(g_variant_get_child_value(whole.get(), 0));
  GVariantPtr places(g_variant_get_child_value(whole.get(), 1));
  SwitchState state;
  state.shown = ShownOf(shown.get());
  for (gsize i = 0; i < g_variant_n_children(places.get()); ++i) {
    GVariantPtr entry(g_variant_get_child_value(places.get(), i));
    GVariantPtr id(g_variant_get_child_value(entry.get(), 0));
    GVariantPtr captured(g_variant_get_child_value(entry.get(), 1));
    GVariantPtr applied(g_variant_get_child_value(entry.get(), 2));
    PlaceChange change{g_variant_get_string(id.get(), nullptr), KeysOf(captured.get()), {}};
    for (gsize j = 0; j < g_variant_n_children(applied.get()); ++j) {
      GVariantPtr keys(g_variant_get_child_value(applied.get(), j));
      change.applied.push_back(KeysOf(keys.get()));
    }
    state.places.push_back(std::move(change));
  }
  return state;
}

// The owner as an earlier Tarsel wrote it, in one text.
std::optional<platform::RecordOwner> EarlierOwner(const platform::RegistryKey& key) {
  const std::optional<std::string> text = TextValue(key, kEarlierOwnerName);
  if (!text) return std::nullopt;
  std::istringstream words(*text);
  platform::RecordOwner owner;
  // The pid and the start time are both required: "4321 98765" gives an owner with no boot id,
  // while "4321" alone gives none.
  if (!(words >> owner.pid >> owner.startTime)) return std::nullopt;
  words >> owner.bootId;  // absent where the system named no boot
  return owner;
}

SwitchRecord ReadSwitchRecord(platform::Registry& store) {
  SwitchRecord record;
  platform::RegistryKey key(store, kSavedDesktopProxyKey, KEY_READ);
  if (!key) return record;
  std::optional<platform::RecordOwner> owner = platform::ReadRecordOwner(store, key.Get());
  if (!owner) owner = EarlierOwner(key);
  // The owner decides before the state is looked at, so a record without one is CutShort even if
  // its state would parse.
  if (!owner) {
    record.kind = SwitchRecord::Kind::CutShort;
    return record;
  }
  std::optional<SwitchState> state;
  // The present form wins. When its value is there but does not parse, the earlier one is not
  // tried and the record is Broken.
  if (const std::optional<std::string> text = TextValue(key, kSwitchName)) {
    state = ParseSwitchState(*text);
  } else if (const std::optional<std::string> earlier = TextValue(key, kEarlierStateName)) {
    state = ParseEarlierState(*earlier);
  }
  if (!state) {
    Report(std::string("the saved state under HKEY_CURRENT_USER\\") + kSavedDesktopProxyKey +
           " does not read; it is left as it is");
    record.kind = SwitchRecord::Kind::Broken;
    return record;
  }
  record.owner = {owner->pid, owner->startTime, owner->bootId};
  record.state = std::move(*state);
  record.kind = SwitchRecord::Kind::Complete;
  return record;
}

// The || chain fixes the order: the earlier forms go, the state is written, then the owner, and
// the first failure ends it with false. The inner block closes the key before the flush.
bool WriteSwitchRecord(platform::Registry& store, const SwitchState& state, const platform::ProcessIdentity& owner) {
  {
    platform::RegistryKey key(store, kSavedDesktopProxyKey, KEY_READ | KEY_WRITE, true);
    // An earlier Tarsel's forms go, so that only one state and one owner stand.
    if (!key || !key.DeleteValue(kEarlierStateName) || !key.DeleteValue(kEarlierOwnerName) ||
        !key.SetValue(kSwitchName, platform::StringValue(SwitchStateText(state))) ||
        !platform::WriteRecordOwner(store, key.Get(), {owner.pid, owner.startTime, owner.bootId})) {
      return false;
    }
  }
  // On disk before anything changes: the store would otherwise write it only when its last key
  // closes.
  return store.FlushKey(HKEY_CURRENT_USER) == ERROR_SUCCESS;
}

void RemoveSwitchRecord(platform::Registry& store) { platform::RemoveRecord(store, kSavedDesktopProxyKey); }

}  // namespace platform::linux_desktop
