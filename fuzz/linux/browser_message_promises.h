// What every started browser's message reader promises the browser object (Chromium's DevTools
// messages, Firefox's BiDi ones): a reply answers a command's id and is either a result object
// or an error, an event has a method and a params object.
#pragma once

#include <climits>

#include "fuzz/promise.h"

template <typename Message>
void CheckMessage(const Message& message) {
  if (message.isReply) {
    Require(message.id >= 1 && message.id <= INT_MAX, "a reply answers a command's id");
    Require(message.ok == message.error.empty(), "a reply is a result or an error with words, never both or neither");
    Require(!message.ok || message.result.is_object(), "a result is an object");
    Require(message.method.empty(), "a reply has no method");
  } else {
    Require(!message.method.empty(), "an event has a method");
    Require(message.params.is_object(), "an event's params are an object");
  }
}
