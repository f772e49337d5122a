// The started browser on the Linux desktop: Debian's Chromium, driven over its DevTools pipe,
// served to the program as CLSID_InternetExplorer with IWebBrowser2 and the quit event.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/linux/browser/chromium/chromium_process.h"
#include "platform/linux/browser/chromium/chromium_proxy_options.h"
#include "platform/linux/browser/chromium/chromium_settings.h"
#include "platform/linux/browser/message_transport.h"

namespace platform::linux_desktop {

// Starts the browser with these proxy options and hands out its IWebBrowser2 (or another
// interface it answers for). The start page is asked for when GoHome runs. A negative result
// when the browser cannot be started or does not answer in time; then one line went to
// standard error and no process is left behind.
HRESULT StartChromiumBrowser(const ChromiumSettings& settings, const ProxyOptions& options,
                             std::function<std::string()> startPage, REFIID riid, void** ppv);

// What StartChromiumBrowser does once the browser has started: the browser object over the
// browser's process (owned until the browser has answered, then watched until it ends) and a
// transport to it (the browser's pipe; a test hands in one of its own). A negative result, the
// reason in problem and one line on standard error, and the process ended, when the first
// command gets no answer.
HRESULT ConnectChromiumBrowser(ChromiumProcess process, std::unique_ptr<MessageTransport> transport,
                               const ChromiumSettings& settings, std::function<std::string()> startPage, REFIID riid,
                               void** ppv, std::string* problem);

}  // namespace platform::linux_desktop
