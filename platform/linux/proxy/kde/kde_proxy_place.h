// KDE Plasma's proxy settings: the group [Proxy Settings] of kioslaverc in the user's
// configuration folder, which KDE's programs (KIO) and Chromium on KDE follow. Seen as the four
// Internet Settings values both ways, changed line by line so that the rest of the file stays as
// it was, and announced to running programs as KDE's own settings page announces it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/proxy_switch/proxy_place.h"

namespace platform::linux_desktop {

inline constexpr char kKdeProxyGroup[] = "Proxy Settings";

// The keys of [Proxy Settings] that Tarsel may write, and nothing else of the file.
inline constexpr const char* kKdeProxyKeys[] = {"ProxyType",  "httpProxy",  "httpsProxy",        "ftpProxy",
                                                "socksProxy", "NoProxyFor", "ReversedException", "Proxy Config Script"};

// KDE's ProxyType.
enum class KdeProxyType { kNone = 0, kManual = 1, kPacAddress = 2, kAutoDetect = 3, kEnvironment = 4 };

// The largest kioslaverc that is read at all.
inline constexpr std::size_t kMaxKioslavercBytes = 16u << 20;

class KdeProxyPlace : public ProxyPlace {
 public:
  // `file` is the user's kioslaverc; `systemFiles` the administrator's (each folder of
  // XDG_CONFIG_DIRS), whose [$i] markers lock the user's keys too.
  explicit KdeProxyPlace(std::string file, std::vector<std::string> systemFiles = {});
  // The user's own: $XDG_CONFIG_HOME/kioslaverc (~/.config/kioslaverc), locked by the
  // kioslaverc of each folder of $XDG_CONFIG_DIRS (/etc/xdg).
  static KdeProxyPlace ForUser();

  std::string Id() const override { return "kde"; }
  std::string Name() const override { return "KDE's proxy settings"; }

  std::optional<PlaceKeys> Capture(std::string* why) const override;
  InternetSettings Show(const PlaceKeys& keys) const override;
  std::optional<PlaceKeys> Plan(const InternetSettings& values, const PlaceKeys& now, std::string* why) const override;
  bool Write(const PlaceKeys& changes, std::string* why) override;

  const std::string& File() const { return file_; }

 private:
  // The file's text now: empty when there is none; nullopt with why when it cannot be read.
  std::optional<std::string> ReadText(std::string* why) const;
  // Why a key of the changes cannot be written, when a kiosk lock in a system file or the user's
  // (its text given) says so.
  std::optional<std::string> LockOf(const PlaceKeys& changes, const std::string& userText) const;

  std::string file_;
  std::vector<std::string> systemFiles_;
};

// Tells KDE's running programs that kioslaverc changed: the session bus signal
// org.kde.KIO.Scheduler.reparseSlaveConfiguration("") on /KIO/Scheduler. With no session bus,
// one line on standard error; false then.
bool AnnounceKioslavercChange();

}  // namespace platform::linux_desktop
