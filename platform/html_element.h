// An element of a page known by its id: what a page view hands the framework as the source of
// an event, on the desktop and on the simulated machine alike.
#pragma once

#include <string>
#include <utility>

#include "platform/com.h"

namespace platform {

class IdElement final : public IHTMLElement {
 public:
  explicit IdElement(std::string id) : id_(std::move(id)) {}
  HRESULT get_id(std::string* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  std::string id_;
};

}  // namespace platform
