/*
 * Checks that CallbackBoundary turns an exception from the wrapped function into one line on
 * standard error and a fallback result, directly and under a GLib main loop.
 */
#include "platform/linux/support/callback_boundary.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <stdexcept>

#include "tests/linux/main_loop.h"

namespace platform::linux_desktop {
namespace {

int calls = 0;

gboolean ThrowingSource(gpointer) {
  ++calls;
  throw std::runtime_error("the browser said something odd");
}

// An int has no what(), so this reaches the unknown-type message.
void ThrowingNothingKnown(int) { throw 42; }

int Answer(int x) { return x * 2; }

TEST(CallbackBoundary, AnExceptionBecomesOneLineAndTheFallback) {
  testing::internal::CaptureStderr();
  // The extra parentheses keep the macro from splitting its arguments at the template's comma.
  EXPECT_EQ((CallbackBoundary<&ThrowingSource, G_SOURCE_REMOVE>(nullptr)), G_SOURCE_REMOVE);
  CallbackBoundary<&ThrowingNothingKnown>(1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "tarsel: platform::linux_desktop::{anonymous}::ThrowingSource failed and was skipped: the browser said something odd\n"
            "tarsel: platform::linux_desktop::{anonymous}::ThrowingNothingKnown failed and was skipped: an exception of unknown type\n");
  EXPECT_EQ(CallbackBoundary<&Answer>(21), 42);
}

TEST(CallbackBoundary, KeepsTheMainLoopRunningWhenAHandlerThrows) {
  // The direct call in the other test also counts, so start from zero.
  calls = 0;
  testing::internal::CaptureStderr();
  g_idle_add(CallbackBoundary<&ThrowingSource, G_SOURCE_REMOVE>, nullptr);
  RunMainLoopUntilIdle();
  testing::internal::GetCapturedStderr();
  // Exactly one call: the fallback G_SOURCE_REMOVE took the idle source off the loop after its
  // first throw.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace platform::linux_desktop
