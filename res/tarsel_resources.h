// The program's resource module: string table, dialog templates, placeholder page, icon,
// manifest and version block, all in language 1033. The application installs it with
// platform::SetResourceModule before anything is loaded.
#pragma once

#include <string_view>

#include "platform/resources.h"

const platform::ResourceModule& TarselResources();

// The icon file res/Tarsel.ico, embedded at build time.
std::string_view TarselIconFile();
