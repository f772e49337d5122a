// Firefox's side of the message transport, played by a test: its replies and events as
// WebDriver BiDi writes them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "tests/linux/browser/fake_message_transport.h"

namespace platform::linux_desktop {

class FakeBidiTransport final : public FakeMessageTransport {
 public:
  // The reply to a command.
  void Answer(const nlohmann::json& command, const nlohmann::json& result = nlohmann::json::object()) {
    Say({{"type", "success"}, {"id", command["id"]}, {"result", result}});
  }
  void Event(const std::string& method, const nlohmann::json& params) {
    Say({{"type", "event"}, {"method", method}, {"params", params}});
  }
};

}  // namespace platform::linux_desktop
