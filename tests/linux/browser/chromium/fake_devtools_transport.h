// Chromium's side of the message transport, played by a test: its replies as DevTools writes them.
#pragma once

#include <nlohmann/json.hpp>

#include "tests/linux/browser/fake_message_transport.h"

namespace platform::linux_desktop {

class FakeDevToolsTransport final : public FakeMessageTransport {
 public:
  // The reply to a command.
  void Answer(const nlohmann::json& command, const nlohmann::json& result = nlohmann::json::object()) {
    Say({{"id", command["id"]}, {"result", result}});
  }
};

}  // namespace platform::linux_desktop
