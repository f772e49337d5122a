// The started browser's open pages, followed through its target events. Started without a
// window of its own, the browser would outlive its last window, so whoever holds its pipe (the
// browser object, later the keeper) closes it once the user has closed the last page.
#pragma once

#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::linux_desktop {

class PageWatch {
 public:
  // A page known to be open (one that we opened ourselves, say).
  void Opened(const std::string& targetId);
  // The pages of a Target.getTargets result: from now on the list is known.
  void TakeTargetList(const nlohmann::json& result);
  // A browser event; Target.targetCreated, Target.targetInfoChanged and Target.targetDestroyed
  // count, everything else is ignored.
  void Follow(const std::string& method, const nlohmann::json& params);

  // Pages were known and the last of them has gone.
  bool LastPageClosed() const { return known_ && pages_.empty(); }

 private:
  void Note(const nlohmann::json& targetInfo);

  std::set<std::string> pages_;
  bool known_ = false;
};

}  // namespace platform::linux_desktop
