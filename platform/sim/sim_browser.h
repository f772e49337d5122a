// The simulated machine's started browser.
#pragma once

namespace sim {

class Machine;

class SimBrowser {
 public:
  explicit SimBrowser(Machine& machine) : machine_(machine) {}
  bool AnyFrameWindow() const { return false; }

 private:
  [[maybe_unused]] Machine& machine_;
};

}  // namespace sim
