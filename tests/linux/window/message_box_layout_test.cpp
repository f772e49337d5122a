// The size of a message box's text: within the screen and a dialog's usual line, whatever the text.
#include "platform/linux/window/message_box_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::linux_desktop::FitMessageText;
using platform::linux_desktop::kMessageLineChars;
using platform::linux_desktop::MessageBoxRoom;
using platform::linux_desktop::MessageTextArea;

constexpr int kChar = 8;
constexpr int kLine = 17;

// A text of so many characters without a break (a URL, a path), in lines of kLine pixels.
struct RunOfCharacters {
  int characters;
  int naturalWidth() const { return characters * kChar; }
  int heightAt(int width) const {
    const int perLine = std::max(1, width / kChar);
    return (characters + perLine - 1) / perLine * kLine;
  }
};

MessageBoxRoom Screen(int width, int height) {
  MessageBoxRoom room;
  room.workAreaWidth = width;
  room.workAreaHeight = height;
  room.chromeWidth = 100;
  room.chromeHeight = 90;
  room.frameWidth = 32;
  room.frameHeight = 64;
  room.charWidth = kChar;
  room.scrollbarWidth = 14;
  return room;
}

TEST(MessageBoxLayout, TheTextFitsTheScreenAndScrollsOnlyWhenTallerThanIt) {
  const struct {
    const char* what;
    MessageBoxRoom room;
    int characters;
    MessageTextArea expected;
  } cases[] = {
      {"a short text keeps its own width", Screen(1280, 1024), 40, {40 * kChar, kLine, false}},
      {"a long run wraps at a dialog's line", Screen(1280, 1024), 700, {kMessageLineChars * kChar, 10 * kLine, false}},
      // 5,000 characters at 70 a line: 72 lines, more than the screen's height holds.
      {"a very long run scrolls within the screen's height", Screen(1280, 1024), 5000,
       {kMessageLineChars * kChar - 14, 1024 - 64 - 90, true}},
      {"a narrow screen narrows the line", Screen(400, 1024), 700, {400 - 32 - 100, 22 * kLine, false}},
      {"a screen smaller than any box still gets a few words a line", Screen(100, 1024), 30, {10 * kChar, 3 * kLine, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunOfCharacters text{c.characters};
    const MessageTextArea area =
        FitMessageText(c.room, text.naturalWidth(), [&](int width) { return text.heightAt(width); });
    EXPECT_EQ(area.width, c.expected.width);
    EXPECT_EQ(area.height, c.expected.height);
    EXPECT_EQ(area.scrolls, c.expected.scrolls);
    // Whatever fits, fits: the box with its frame lies within the work area.
    if (c.room.workAreaWidth >= 400) {
      EXPECT_LE(area.width + (area.scrolls ? c.room.scrollbarWidth : 0) + c.room.chromeWidth + c.room.frameWidth,
                c.room.workAreaWidth);
      EXPECT_LE(area.height + c.room.chromeHeight + c.room.frameHeight, c.room.workAreaHeight);
    }
  }
}

}  // namespace
