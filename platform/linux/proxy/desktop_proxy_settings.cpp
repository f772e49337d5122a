// The type of GSettings' backend tells whether a service writes for it.
#define G_SETTINGS_ENABLE_BACKEND
#include "platform/linux/proxy/desktop_proxy_settings.h"

#include <gio/gsettingsbackend.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/proxy/proxy_server_text.h"

#include "platform/error_line.h"
#include "platform/registry.h"

namespace platform::linux_desktop {

namespace {

void Report(const std::string& line) { platform::ReportLine("desktop proxy settings", line); }

struct GStrvFree {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
struct GFreeText {
  void operator()(gchar* text) const { g_free(text); }
};
struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct SchemaKeyUnref {
  void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};

std::string Text(GSettings* settings, const char* key) {
  std::unique_ptr<gchar, GFreeText> value(g_settings_get_string(settings, key));
  return value ? value.get() : "";
}

// The schema and its children, each one GSettings object, and every key by its path below
// the schema ("mode", "http/host"). Children made from a delayed object share its pending
// change, so one apply of the root writes them all as one change.
class SettingsTree {
 public:
  explicit SettingsTree(GSettings* root) { Add("", GObjectPtr<GSettings>::Ref(root)); }

  GSettings* Root() const { return nodes_.front().second.get(); }
  GSettings* Child(const std::string& name) const {
    for (const auto& [prefix, settings] : nodes_)
      if (prefix == name + "/") return settings.get();
    return nullptr;
  }

  struct Key {
    GSettings* settings;
    std::string name;
    std::string path;
  };
  const std::vector<Key>& Keys() const { return keys_; }
  const Key* Find(const std::string& path) const {
    for (const Key& key : keys_)
      if (key.path == path) return &key;
    return nullptr;
  }

 private:
  void Add(const std::string& prefix, GObjectPtr<GSettings> settings) {
    GSettingsSchema* raw = nullptr;
    g_object_get(settings.get(), "settings-schema", &raw, nullptr);
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(raw);
    std::unique_ptr<gchar*, GStrvFree> keys(g_settings_schema_list_keys(schema.get()));
    for (gchar** key = keys.get(); *key != nullptr; ++key) keys_.push_back({settings.get(), *key, prefix + *key});
    std::unique_ptr<gchar*, GStrvFree> children(g_settings_schema_list_children(schema.get()));
    GSettings* parent = settings.get();
    nodes_.emplace_back(prefix, std::move(settings));
    for (gchar** child = children.get(); *child != nullptr; ++child)
      Add(prefix + *child + "/", GObjectPtr<GSettings>(g_settings_get_child(parent, *child)));
  }

  std::vector<std::pair<std::string, GObjectPtr<GSettings>>> nodes_;
  std::vector<Key> keys_;
};

InternetSettings ReadTree(const SettingsTree& tree) {
  GSettings* root = tree.Root();
  InternetSettings values;
  const std::string mode = Text(root, "mode");
  ManualProxies proxies;
  proxies.oneForAll = g_settings_get_boolean(root, "use-same-proxy");
  const std::pair<const char*, ProxyEndpoint*> protocols[] = {
      {"http", &proxies.http}, {"https", &proxies.https}, {"ftp", &proxies.ftp}, {"socks", &proxies.socks}};
  for (const auto& [name, endpoint] : protocols) {
    GSettings* child = tree.Child(name);
    endpoint->host = Text(child, "host");
    endpoint->port = g_settings_get_int(child, "port");
  }
  values.proxyServer = FormatProxyServer(proxies);
  std::unique_ptr<gchar*, GStrvFree> hosts(g_settings_get_strv(root, "ignore-hosts"));
  values.proxyOverride = JoinProxyOverride(std::vector<std::string>(hosts.get(), hosts.get() + g_strv_length(hosts.get())));
  values.autoConfigUrl = mode == "auto" ? Text(root, "autoconfig-url") : "";
  values.proxyEnable = mode == "manual" ? 1 : 0;
  return values;
}

// Whether the key may be written: an administrator's lock makes it read-only, and in a delayed
// change a write to it would be skipped in silence while the keys beside it change.
bool Writable(GSettings* settings, const char* key) {
  if (g_settings_is_writable(settings, key)) return true;
  gchar* schema = nullptr;
  g_object_get(settings, "schema-id", &schema, nullptr);
  Report(std::string("the key ") + (schema ? schema : "") + " " + key + " is locked by the administrator");
  g_free(schema);
  return false;
}

// Sets the key when its value differs, so that a value the user never set stays unset where
// it already reads as asked. False when the key is not writable.
bool SetIfDifferent(GSettings* settings, const char* key, GVariant* value) {
  GVariantPtr owned(g_variant_ref_sink(value));
  GVariantPtr current(g_settings_get_value(settings, key));
  if (g_variant_equal(current.get(), owned.get())) return true;
  return Writable(settings, key) && g_settings_set_value(settings, key, owned.get());
}

// How long the desktop's settings service may take to answer before a change counts as refused.
constexpr int kServiceAnswerMs = 5000;

// Whether what is written now reaches the place other programs read: dconf writes through its
// service on the session bus, and without an answer from it a change would read back here and
// then be lost. Other backends write themselves.
bool SettingsServiceAnswers(GSettingsBackend* backend) {
  if (std::string_view(G_OBJECT_TYPE_NAME(backend)) != "DConfSettingsBackend") return true;
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  GVariant* reply = nullptr;
  if (bus) {
    // Starts the service when it is not running yet, as a write would.
    reply = g_dbus_connection_call_sync(bus.get(), "ca.desrt.dconf", "/ca/desrt/dconf/Writer/user",
                                        "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                        kServiceAnswerMs, nullptr, &error);
  }
  if (reply != nullptr) {
    g_variant_unref(reply);
    return true;
  }
  Report(std::string("dconf, which keeps them, does not answer on the session bus") +
         (error != nullptr ? std::string(" (") + error->message + ")" : std::string()));
  if (error != nullptr) g_error_free(error);
  return false;
}

std::unique_ptr<GSettingsSchema, SchemaUnref> LookUpSchema() {
  return std::unique_ptr<GSettingsSchema, SchemaUnref>(
      g_settings_schema_source_lookup(g_settings_schema_source_get_default(), kDesktopProxySchema, TRUE));
}

GObjectPtr<GSettings> NewRoot(GSettingsBackend* backend) {
  return GObjectPtr<GSettings>(g_settings_new_full(LookUpSchema().get(), backend, nullptr));
}

// Whether every key that the state names and the schema has holds the user's value the state
// gives, set or not set alike.
bool HoldsState(const SettingsTree& tree, const DesktopProxyState& state) {
  GVariantIter entries;
  g_variant_iter_init(&entries, state.keys.get());
  const gchar* path = nullptr;
  GVariant* raw = nullptr;
  bool same = true;
  while (g_variant_iter_next(&entries, "{&smv}", &path, &raw)) {
    GVariantPtr saved(raw);
    const SettingsTree::Key* key = tree.Find(path);
    if (key == nullptr) continue;
    GVariantPtr now(g_settings_get_user_value(key->settings, key->name.c_str()));
    if (!saved || !now ? saved != now : !g_variant_equal(saved.get(), now.get())) same = false;
  }
  return same;
}

// A delayed copy of the settings: what is written to it reaches the desktop as one change when
// Apply is called, and not at all when it is dropped.
class PendingChange {
 public:
  explicit PendingChange(GSettingsBackend* backend) : root_(NewRoot(backend)) {
    g_settings_delay(root_.get());
    tree_.emplace(root_.get());
  }
  ~PendingChange() {
    if (root_) g_settings_revert(root_.get());
  }
  PendingChange(const PendingChange&) = delete;
  PendingChange& operator=(const PendingChange&) = delete;

  const SettingsTree& Tree() const { return *tree_; }
  void Apply() {
    g_settings_apply(root_.get());
    // Written through before anyone is told the switch is made, and before the process may end.
    g_settings_sync();
  }

 private:
  GObjectPtr<GSettings> root_;
  std::optional<SettingsTree> tree_;
};

std::optional<std::string> ProblemOfText(const char* name, const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
  return std::string(name) + " is not UTF-8 text";
}

}  // namespace

bool SameInternetSettings(const InternetSettings& a, const InternetSettings& b) {
  return a.proxyServer == b.proxyServer && a.proxyOverride == b.proxyOverride && a.autoConfigUrl == b.autoConfigUrl &&
         a.proxyEnable == b.proxyEnable;
}

std::string DesktopProxyState::ToText() const {
  GVariantPtr whole(g_variant_ref_sink(g_variant_new(
      "(@a{smv}(sssu))", keys.get(), shown.proxyServer.c_str(), shown.proxyOverride.c_str(),
      shown.autoConfigUrl.c_str(), static_cast<guint32>(shown.proxyEnable))));
  std::unique_ptr<gchar, GFreeText> text(g_variant_print(whole.get(), TRUE));
  return text.get();
}

std::optional<DesktopProxyState> DesktopProxyState::Parse(const std::string& text) {
  GError* error = nullptr;
  GVariant* parsed = g_variant_parse(G_VARIANT_TYPE("(a{smv}(sssu))"), text.c_str(), text.c_str() + text.size(),
                                     nullptr, &error);
  if (parsed == nullptr) {
    Report(std::string("the saved state does not read: ") + error->message);
    g_error_free(error);
    return std::nullopt;
  }
  GVariantPtr whole(g_variant_ref_sink(parsed));
  DesktopProxyState state;
  GVariant* keys = nullptr;
  const gchar *server = nullptr, *override = nullptr, *autoConfig = nullptr;
  guint32 enable = 0;
  g_variant_get(whole.get(), "(@a{smv}(&s&s&su))", &keys, &server, &override, &autoConfig, &enable);
  state.keys.reset(keys);
  state.shown = InternetSettings{server, override, autoConfig, enable};
  return state;
}

std::unique_ptr<DesktopProxySettings> DesktopProxySettings::Open(GSettingsBackend* backend) {
  if (!LookUpSchema()) return nullptr;
  return std::make_unique<DesktopProxySettings>(NewRoot(backend));
}

GSettingsBackend* DesktopProxySettings::Backend() const {
  GSettingsBackend* backend = nullptr;
  g_object_get(root_.get(), "backend", &backend, nullptr);
  g_object_unref(backend);  // the root holds it
  return backend;
}

InternetSettings DesktopProxySettings::Read() const { return ReadTree(SettingsTree(root_.get())); }

bool DesktopProxySettings::Write(const InternetSettings& values) {
  std::optional<std::string> problem = ProblemOfText(platform::kProxyServerName, values.proxyServer);
  if (!problem) problem = ProblemOfText(platform::kProxyOverrideName, values.proxyOverride);
  if (!problem) problem = ProblemOfText(platform::kAutoConfigUrlName, values.autoConfigUrl);
  const ParsedProxyServer server = ParseProxyServer(values.proxyServer);
  if (!problem && !server.proxies)
    problem = "ProxyServer \"" + values.proxyServer + "\" does not parse: " + server.problem;
  if (problem) {
    Report(*problem + "; the desktop's proxy settings are left as they were");
    return false;
  }
  const ManualProxies& proxies = *server.proxies;
  const bool anyServer = !proxies.http.host.empty() || !proxies.https.host.empty() || !proxies.ftp.host.empty() ||
                         !proxies.socks.host.empty();

  PendingChange change(Backend());
  const SettingsTree& tree = change.Tree();
  GSettings* root = tree.Root();
  const char* mode = !values.autoConfigUrl.empty() ? "auto" : (values.proxyEnable != 0 && anyServer ? "manual" : "none");
  bool written = SetIfDifferent(root, "mode", g_variant_new_string(mode));
  if (!values.autoConfigUrl.empty())
    written = SetIfDifferent(root, "autoconfig-url", g_variant_new_string(values.autoConfigUrl.c_str())) && written;

  std::vector<std::string> hosts = SplitProxyOverride(values.proxyOverride);
  std::vector<const gchar*> hostTexts;
  for (const std::string& host : hosts) hostTexts.push_back(host.c_str());
  written = SetIfDifferent(root, "ignore-hosts",
                           g_variant_new_strv(hostTexts.data(), static_cast<gssize>(hostTexts.size()))) &&
            written;

  // The servers are left alone when the desktop already shows them as asked: a port the user
  // keeps for a server that is off stays as it is.
  if (FormatProxyServer(proxies) != ReadTree(tree).proxyServer) {
    if (anyServer) written = SetIfDifferent(root, "use-same-proxy", g_variant_new_boolean(proxies.oneForAll)) && written;
    const std::pair<const char*, const ProxyEndpoint*> protocols[] = {
        {"http", &proxies.http}, {"https", &proxies.https}, {"ftp", &proxies.ftp}, {"socks", &proxies.socks}};
    for (const auto& [name, endpoint] : protocols) {
      GSettings* child = tree.Child(name);
      written = SetIfDifferent(child, "host", g_variant_new_string(endpoint->host.c_str())) && written;
      if (!endpoint->host.empty()) written = SetIfDifferent(child, "port", g_variant_new_int32(endpoint->port)) && written;
    }
    // The user's proxy credentials are never sent to another server; they stay stored and come
    // back with the user's own settings.
    written = SetIfDifferent(tree.Child("http"), "use-authentication", g_variant_new_boolean(FALSE)) && written;
  }
  if (!written || !SettingsServiceAnswers(Backend())) {
    Report("the desktop's proxy settings cannot be written; they are left as they were");
    return false;
  }
  const InternetSettings expected = ReadTree(tree);
  change.Apply();
  if (!SameInternetSettings(Read(), expected)) {
    Report("the desktop's proxy settings did not take the change");
    return false;
  }
  return true;
}

DesktopProxyState DesktopProxySettings::Capture() const {
  SettingsTree tree(root_.get());
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{smv}"));
  for (const SettingsTree::Key& key : tree.Keys()) {
    GVariantPtr value(g_settings_get_user_value(key.settings, key.name.c_str()));
    g_variant_builder_add(&builder, "{smv}", key.path.c_str(), value.get());
  }
  DesktopProxyState state;
  state.keys.reset(g_variant_ref_sink(g_variant_builder_end(&builder)));
  state.shown = ReadTree(tree);
  return state;
}

bool DesktopProxySettings::PutBack(const DesktopProxyState& state) {
  PendingChange change(Backend());
  const SettingsTree& tree = change.Tree();
  bool written = true;
  GVariantIter entries;
  g_variant_iter_init(&entries, state.keys.get());
  const gchar* path = nullptr;
  GVariant* raw = nullptr;
  while (g_variant_iter_next(&entries, "{&smv}", &path, &raw)) {
    GVariantPtr value(raw);
    const SettingsTree::Key* key = tree.Find(path);
    if (key == nullptr) continue;  // a key the schema no longer has
    if (!value) {
      GVariantPtr now(g_settings_get_user_value(key->settings, key->name.c_str()));
      if (now && !Writable(key->settings, key->name.c_str())) written = false;
      g_settings_reset(key->settings, key->name.c_str());
      continue;
    }
    GSettingsSchema* rawSchema = nullptr;
    g_object_get(key->settings, "settings-schema", &rawSchema, nullptr);
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(rawSchema);
    std::unique_ptr<GSettingsSchemaKey, SchemaKeyUnref> schemaKey(g_settings_schema_get_key(schema.get(), key->name.c_str()));
    if (!g_variant_is_of_type(value.get(), g_settings_schema_key_get_value_type(schemaKey.get())) ||
        !g_settings_schema_key_range_check(schemaKey.get(), value.get())) {
      Report(std::string("the saved value of ") + path + " does not fit the schema; it is left out");
      written = false;
      continue;
    }
    GVariantPtr now(g_settings_get_user_value(key->settings, key->name.c_str()));
    if (now && g_variant_equal(now.get(), value.get())) continue;
    written = Writable(key->settings, key->name.c_str()) &&
              g_settings_set_value(key->settings, key->name.c_str(), value.get()) && written;
  }
  if (!written || !SettingsServiceAnswers(Backend())) {
    Report("the user's own proxy settings cannot be put back whole; the desktop is left as it was");
    return false;
  }
  change.Apply();
  if (!Holds(state)) {
    Report("the desktop did not take the user's own proxy settings back");
    return false;
  }
  return true;
}

bool DesktopProxySettings::Holds(const DesktopProxyState& state) const {
  return HoldsState(SettingsTree(root_.get()), state);
}

}  // namespace platform::linux_desktop
