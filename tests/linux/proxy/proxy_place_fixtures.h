// Every place of the user's proxy settings, made for a test the same way, so that one table of
// cases runs against each (proxy_place_contract_test.cpp).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/proxy_switch/proxy_place.h"

namespace tarsel_test {

class PlaceFixture {
 public:
  virtual ~PlaceFixture() = default;

  platform::ProxyPlace& Place() { return *place_; }
  // The place for a switch to own; Place() and Dump() go on working while the switch lives.
  std::unique_ptr<platform::ProxyPlace> TakePlace() { return std::move(owned_); }

  // The user's own settings, as the user's settings program would leave them: a manual proxy
  // that does not exist, with keys set and keys never set.
  virtual void SetUsersOwn() = 0;
  // The place's whole state as its own tools show it (the keys set, the file's bytes).
  virtual std::string Dump() = 0;
  // An administrator's lock on every key of the place; false where none can be made here.
  virtual bool LockEverything() = 0;
  // A key a switch to a manual http proxy writes, and a text of the user's for it.
  virtual std::string KeyASwitchWrites() const = 0;
  virtual std::string AnotherUsersText() const = 0;
  // A desktop's place keeps the values in its own words (its servers by protocol, its bypass
  // list) and refuses what it has no words for; the registry store keeps every text exactly as
  // written, and the browser's options are where such a text fails closed.
  virtual bool KeepsTextsAsWritten() const { return false; }

 protected:
  void Hold(std::unique_ptr<platform::ProxyPlace> place) {
    place_ = place.get();
    owned_ = std::move(place);
  }

 private:
  std::unique_ptr<platform::ProxyPlace> owned_;
  platform::ProxyPlace* place_ = nullptr;
};

struct PlaceFixtureMaker {
  std::string name;
  // nullptr where the place cannot be made here (a schema not installed).
  std::function<std::unique_ptr<PlaceFixture>()> make;
};

inline void PrintTo(const PlaceFixtureMaker& maker, std::ostream* out) { *out << maker.name; }

std::vector<PlaceFixtureMaker> AllPlaceFixtures();

}  // namespace tarsel_test
