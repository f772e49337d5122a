#define G_SETTINGS_ENABLE_BACKEND
#include "tests/linux/proxy/proxy_place_fixtures.h"

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "platform/linux/proxy/gnome/gnome_proxy_place.h"

namespace tarsel_test {

namespace {

using platform::linux_desktop::GnomeProxyPlace;
using platform::linux_desktop::GObjectPtr;
using platform::linux_desktop::PlaceKeys;

// GNOME's settings on GSettings' memory backend; locked, on a keyfile backend that holds no key
// of the schema (every key is then read-only, as an administrator's lock makes it).
class GnomeFixture final : public PlaceFixture {
 public:
  GnomeFixture() : backend_(g_memory_settings_backend_new()) { Hold(GnomeProxyPlace::Open(backend_.get())); }
  ~GnomeFixture() override {
    if (directory_ == nullptr) return;
    g_remove((std::string(directory_) + "/settings").c_str());
    g_rmdir(directory_);
    g_free(directory_);
  }

  void SetUsersOwn() override {
    std::string why;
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
    for (const auto& [key, text] : keys)
      if (text) lines += key + "=" + *text + "\n";
    return lines;
  }
  bool LockEverything() override {
    directory_ = g_dir_make_tmp("tarsel-keyfile-XXXXXX", nullptr);
    backend_ = GObjectPtr<GSettingsBackend>(
        g_keyfile_settings_backend_new((std::string(directory_) + "/settings").c_str(), "/elsewhere/", nullptr));
    Hold(GnomeProxyPlace::Open(backend_.get()));
    return true;
  }
  std::string KeyASwitchWrites() const override { return "http/port"; }
  std::string AnotherUsersText() const override { return "4242"; }

 private:
  GObjectPtr<GSettingsBackend> backend_;
  gchar* directory_ = nullptr;
};

}  // namespace

std::vector<PlaceFixtureMaker> AllPlaceFixtures() {
  return {
      {"Gnome",
       []() -> std::unique_ptr<PlaceFixture> {
         if (!GnomeProxyPlace::Open(g_memory_settings_backend_new())) return nullptr;
         return std::make_unique<GnomeFixture>();
       }},
  };
}

}  // namespace tarsel_test
