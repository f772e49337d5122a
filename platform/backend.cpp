#include "platform/backend.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
Backend* g_backend = nullptr;
}  // namespace

void InstallBackend(Backend* backend) { g_backend = backend; }

Backend& CurrentBackend() {
  if (g_backend == nullptr) {
    // Nothing can work without a machine underneath; this is a build fault, not a user's.
    std::fputs("tarsel: no platform backend installed\n", stderr);
    std::abort();
  }
  return *g_backend;
}

}  // namespace platform
