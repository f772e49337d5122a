/*
 * Builds the real GNOME, KDE and registry-store places over throwaway storage, so that the shared
 * tests never touch the settings of whoever runs them. Each fixture hands its place to the base
 * class with Hold, then fills the storage with a user's state and dumps it for comparison before
 * and after a switch. Where a lock exists, LockEverything holds a new place over locked storage in
 * place of the first. AllPlaceFixtures returns makers, so a fixture comes into being only when a
 * test asks for it. The define has to precede the GIO includes, because gsettingsbackend.h
 * requires it.
 */
#define G_SETTINGS_ENABLE_BACKEND
#include "tests/linux/proxy/proxy_place_fixtures.h"

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/linux/proxy/gnome/gnome_proxy_place.h"
#include "platform/linux/proxy/kde/kde_proxy_place.h"
#include "platform/proxy_switch/store_proxy_place.h"

namespace tarsel_test {

namespace {

using platform::linux_desktop::GnomeProxyPlace;
using platform::linux_desktop::GObjectPtr;
using platform::PlaceKeys;

// GNOME's settings on GSettings' memory backend; locked, on a keyfile backend that holds no key
// of the schema (every key is then read-only, as an administrator's lock makes it).
class GnomeFixture final : public PlaceFixture {
 public:
  GnomeFixture() : backend_(g_memory_settings_backend_new()) { Hold(GnomeProxyPlace::Open(backend_.get())); }
  // directory_ is set only once LockEverything has run. The file goes first because g_rmdir
  // removes only an empty folder, and a file that was never written merely makes g_remove fail,
  // which is ignored.
  ~GnomeFixture() override {
    if (directory_ == nullptr) return;
    g_remove((std::string(directory_) + "/settings").c_str());
    g_rmdir(directory_);
    g_free(directory_);
  }

  void SetUsersOwn() override {
    std::string why;
    // The texts are in GVariant's text form: strings carry their own quotes, while numbers and
    // booleans stand bare. The authentication flag and a socks port without a host are there so
    // that a switch that disturbs them shows in the dump.
    ASSERT_TRUE(Place().Write({{"mode", "'manual'"},
                               {"http/host", "'unreachable.invalid'"},
                               {"http/port", "9"},
                               {"http/use-authentication", "true"},
                               {"socks/port", "1080"},
                               {"ignore-hosts", "['localhost', '*.home']"}},
                              &why))
        << why;
  }
  std::string Dump() override {
    std::string why, lines;
    const PlaceKeys keys = Place().Capture(&why).value_or(PlaceKeys());
    // Keys without a text are left out, so a key that should have none but gained one appears as
    // an extra line.
    for (const auto& [key, text] : keys)
      if (text) lines += key + "=" + *text + "\n";
    return lines;
  }
  bool LockEverything() override {
    directory_ = g_dir_make_tmp("tarsel-keyfile-XXXXXX", nullptr);
    // The root path "/elsewhere/" is what locks the keys, since a keyfile backend lets nothing
    // outside its root be written. The values from SetUsersOwn stay behind in the memory backend,
    // so a dump from before this call cannot be compared with one after it.
    backend_ = GObjectPtr<GSettingsBackend>(
        g_keyfile_settings_backend_new((std::string(directory_) + "/settings").c_str(), "/elsewhere/", nullptr));
    Hold(GnomeProxyPlace::Open(backend_.get()));
    return true;
  }
  std::string KeyASwitchWrites() const override { return "http/port"; }
  // It must differ from both the user's 9 and the port the switch writes, or the later change
  // could not be told apart.
  std::string AnotherUsersText() const override { return "4242"; }

 private:
  GObjectPtr<GSettingsBackend> backend_;
  gchar* directory_ = nullptr;
};

// KDE's settings in a kioslaverc of a temporary folder, as KDE's settings page leaves it;
// locked by an administrator's kioslaverc beside it that marks the group immutable.
class KdeFixture final : public PlaceFixture {
 public:
  // directory_ has to be set before the body runs, because File() builds its path from it. The
  // place is created before kioslaverc exists; SetUsersOwn writes the file.
  KdeFixture() : directory_(g_dir_make_tmp("tarsel-kde-XXXXXX", nullptr)) {
    Hold(std::make_unique<platform::linux_desktop::KdeProxyPlace>(File()));
  }
  ~KdeFixture() override {
    g_remove(File().c_str());
    g_remove(SystemFile().c_str());
    g_rmdir(directory_);
    g_free(directory_);
  }

  void SetUsersOwn() override {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // place reads it. The groups around [Proxy Settings] and the keys with empty values are there
    // to be preserved.
    std::ofstream(File(), std::ios::binary)
        << "[$Version]\nupdate_info=kioslave.upd:remove-ssl-settings\n\n[Cache]\nMaxCacheSize=5120\n\n"
           "[Proxy Settings]\nNoProxyFor=localhost,*.home\nProxy Config Script=\nProxyType=1\n"
           "ProxyUrlDisplayFlags=15\nReversedException=false\nhttpProxy=http://unreachable.invalid 9\n"
           "socksProxy=\n";
  }
  // The raw bytes are returned, so a restore must also bring back key order, blank lines and the
  // other groups.
  std::string Dump() override {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool LockEverything() override {
    // [$i] is KDE's mark for an immutable group. A new place is needed because the first was built
    // without this system file.
    std::ofstream(SystemFile(), std::ios::binary) << "[Proxy Settings][$i]\nProxyType=0\n";
    Hold(std::make_unique<platform::linux_desktop::KdeProxyPlace>(File(), std::vector<std::string>{SystemFile()}));
    return true;
  }
  std::string KeyASwitchWrites() const override { return "httpProxy"; }
  std::string AnotherUsersText() const override { return "http://other.invalid 8080"; }

 private:
  std::string File() const { return std::string(directory_) + "/kioslaverc"; }
  std::string SystemFile() const { return std::string(directory_) + "/system-kioslaverc"; }

  gchar* directory_;
};

// The registry store's own Internet Settings key, as the user's values leave it: a server, an
// expandable bypass list, the proxy off and no auto-configuration address at all.
class StoreFixture final : public PlaceFixture {
 public:
  // The place and the fixture share store_, so SetUsersOwn and Dump reach the values without going
  // through the place under test.
  StoreFixture() { Hold(std::make_unique<platform::StoreProxyPlace>(store_, "")); }

  void SetUsersOwn() override {
    store_.PutValue(platform::kInternetSettingsPath, "ProxyServer", platform::StringValue("unreachable.invalid:9"));
    // The bypass list has the expandable type, which a restore has to keep along with the text.
    // "Other" is no proxy setting and must come through a switch untouched.
    store_.PutValue(platform::kInternetSettingsPath, "ProxyOverride",
                    platform::StringValue("<local>;%HOME_DOMAIN%", REG_EXPAND_SZ));
    store_.PutValue(platform::kInternetSettingsPath, "ProxyEnable", platform::DwordValue(0));
    store_.PutValue(platform::kInternetSettingsPath, "Other", platform::StringValue("not Tarsel's"));
  }
  std::string Dump() override {
    std::string lines;
    for (const platform::RegistryKeyContents& key : store_.Export())
      for (const auto& [name, value] : key.values)
        lines += key.path + "\\" + name + "=" + platform::StoreProxyPlace::KeyText(value) + "\n";
    return lines;
  }
  bool LockEverything() override { return false; }
  std::string KeyASwitchWrites() const override { return "ProxyServer"; }
  std::string AnotherUsersText() const override {
    // Key texts of this place are encoded registry values, not bare strings, so the text goes
    // through KeyText just as the dump does.
    return platform::StoreProxyPlace::KeyText(platform::StringValue("other.invalid:8080"));
  }
  bool KeepsTextsAsWritten() const override { return true; }

 private:
  platform::MemoryRegistry store_;
};

}  // namespace

std::vector<PlaceFixtureMaker> AllPlaceFixtures() {
  return {
      {"Gnome",
       []() -> std::unique_ptr<PlaceFixture> {
         // A trial open comes first because the fixture's constructor cannot report failure.
         // Returning null makes the test skip instead of working with a place that could not be
         // opened.
         if (!GnomeProxyPlace::Open(g_memory_settings_backend_new())) return nullptr;
         return std::make_unique<GnomeFixture>();
       }},
      {"Kde", []() -> std::unique_ptr<PlaceFixture> { return std::make_unique<KdeFixture>(); }},
      {"Store", []() -> std::unique_ptr<PlaceFixture> { return std::make_unique<StoreFixture>(); }},
  };
}

}  // namespace tarsel_test
