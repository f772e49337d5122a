/*
 * Fills the browser's settings from three environment variables: an unset or empty binary or
 * profile variable keeps the default, and the two time limits are left at theirs.
 */
#include "platform/linux/browser/chromium/chromium_settings.h"

#include <cstdlib>

#include "platform/linux/browser/chromium/chromium_extra_arguments.h"

namespace platform::linux_desktop {

ChromiumSettings ChromiumSettings::FromEnvironment() {
  ChromiumSettings settings;
  if (const char* binary = std::getenv("TARSEL_BROWSER"); binary && *binary) settings.binary = binary;
  if (const char* profile = std::getenv("TARSEL_BROWSER_PROFILE"); profile && *profile) settings.profile = profile;
  settings.extraArguments = ExtraBrowserArguments(std::getenv("TARSEL_BROWSER_ARGS"));
  return settings;
}

}  // namespace platform::linux_desktop
