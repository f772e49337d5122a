#include "platform/linux/browser/chromium/chromium_browser_class.h"

#include <optional>
#include <string>

#include "platform/com_runtime.h"
#include "platform/linux/browser/browser_registry.h"
#include "platform/linux/browser/chromium/chromium_browser.h"
#include "platform/linux/browser/chromium/chromium_settings.h"
#include "platform/linux/support/bounded_file.h"

namespace platform::linux_desktop {

namespace {

std::optional<std::string> ReadPacFile(const std::string& path, std::string* problem) {
  return ReadBoundedFile(path, kMaxPacFile, problem);
}

}  // namespace

ProxyOptions ReadProxyOptions(platform::Registry& registry) {
  std::string problem;
  const std::optional<InternetSettings> settings = ReadInternetSettings(registry, &problem);
  if (!settings) return FailClosedProxyOptions(problem);
  return ChromiumProxyOptions(*settings, ReadPacFile);
}

void RegisterChromiumBrowserClass(std::function<platform::Registry&()> registry) {
  platform::RegisterComClass(CLSID_InternetExplorer, [registry](REFIID riid, void** ppv) {
    return StartChromiumBrowser(ChromiumSettings::FromEnvironment(), ReadProxyOptions(registry()),
                                [registry] { return ReadStartPage(registry()); }, riid, ppv);
  });
}

}  // namespace platform::linux_desktop
