// Which browser Tarsel starts: the binary TARSEL_BROWSER names, told apart by what it says of
// itself; else the desktop's default web browser when it is Firefox or Chromium; else Chromium,
// else Firefox. Both are served as CLSID_InternetExplorer.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/registry.h"

namespace platform::linux_desktop {

enum class BrowserKind { kChromium, kFirefox };

struct BrowserChoice {
  std::optional<BrowserKind> kind;  // none: the binary is neither browser (problem says so)
  std::string binary;
  std::string why;      // a line for standard error when Tarsel had to choose
  std::string problem;  // why there is no browser to start
};

// The kind a browser's "--version" answer names ("Mozilla Firefox 115.0esr",
// "Chromium 120.0 built on Debian"), nullopt for anything else.
std::optional<BrowserKind> KindOfVersionText(const std::string& text);

// Runs "binary --version" in a session of its own and returns what it writes on standard
// output, or nullopt with the reason when it cannot be started, fails or does not end within
// the time-out (then it is killed).
std::optional<std::string> BrowserVersionText(const std::string& binary, std::chrono::milliseconds timeout,
                                              std::string* error);

// What the choice needs from the machine, so that a test can play it.
struct BrowserChoiceInputs {
  const char* named = nullptr;  // TARSEL_BROWSER
  // The desktop's default handler for https: its name and its program on the PATH (both empty
  // when there is none).
  std::function<std::pair<std::string, std::string>()> defaultHandler;
  std::function<std::optional<std::string>(const std::string& binary, std::string* error)> versionOf;
  std::function<bool(const std::string& path)> exists;
};
BrowserChoice ChooseBrowser(const BrowserChoiceInputs& inputs);

// The choice for this process, made once from the environment and the desktop.
const BrowserChoice& ChosenBrowser();
// Starts making that choice on a thread of its own, so that a click does not wait for the
// browser's answer; the first call only. The thread is joined when the process ends.
void ChooseBrowserAhead();

// Registers the browser class for CoCreateInstance (proxy and start page from the user's
// registry, which the backend owns and hands over).
void RegisterStartedBrowserClass(std::function<platform::Registry&()> registry);

// Whether the main process of the chosen browser runs for this user.
bool AnyStartedBrowserRunning();

}  // namespace platform::linux_desktop
