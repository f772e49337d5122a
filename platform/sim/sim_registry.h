// The simulated machine's registry.
#pragma once

#include "platform/registry.h"

namespace sim {

class Machine;

class SimRegistry final : public platform::Registry {
 public:
  explicit SimRegistry(Machine& machine) : machine_(machine) {}
  LSTATUS OpenKey(HKEY, const std::string&, REGSAM, bool, HKEY*) override { return ERROR_ACCESS_DENIED; }
  LSTATUS QueryValue(HKEY, const std::string&, DWORD*, BYTE*, DWORD*) override { return ERROR_INVALID_HANDLE; }
  LSTATUS SetValue(HKEY, const std::string&, DWORD, const BYTE*, DWORD) override { return ERROR_INVALID_HANDLE; }
  LSTATUS DeleteValue(HKEY, const std::string&) override { return ERROR_INVALID_HANDLE; }
  LSTATUS DeleteKey(HKEY, const std::string&) override { return ERROR_INVALID_HANDLE; }
  LSTATUS CloseKey(HKEY) override { return ERROR_INVALID_HANDLE; }

 private:
  [[maybe_unused]] Machine& machine_;
};

}  // namespace sim
