// The switch of the user's proxy settings, kept safe beneath the program.
#include "platform/api.h"
#include "platform/backend.h"
#include "platform/proxy_switch/switched_registry.h"

BOOL BeginProxySwitch() { return platform::CurrentBackend().ProxySwitch().BeginSwitch() ? TRUE : FALSE; }

void EndProxySwitch() { platform::CurrentBackend().ProxySwitch().EndSwitch(); }
