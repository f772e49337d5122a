// The size of a message box's text: wrapped at a width that fits the screen (and no wider than
// dialogs' usual line), and, when even then it is taller than the screen allows, shown in a
// scrolled area, so that the box and its OK button stay on screen whatever the text.
#pragma once

#include <functional>

namespace platform::linux_desktop {

// What bounds the text, in the box's pixels.
struct MessageBoxRoom {
  int workAreaWidth = 0;   // the monitor's work area (without panels)
  int workAreaHeight = 0;
  int chromeWidth = 0;     // what the box takes beside its text: icon, borders, spacing
  int chromeHeight = 0;    // above and below its text: borders, the button row
  int frameWidth = 0;      // the window manager's frame around the box, both sides together
  int frameHeight = 0;     // its title bar and borders
  int charWidth = 0;       // the font's average character width
  int scrollbarWidth = 0;  // what a vertical scroll bar takes beside the text
};

// The text's area: its width (the text wraps there), its height, and whether it scrolls (the
// scroll bar is then beside the width given).
struct MessageTextArea {
  int width = 0;
  int height = 0;
  bool scrolls = false;
};

// The longest line dialogs use, in average characters.
inline constexpr int kMessageLineChars = 70;
// The narrowest text a box gets even on a screen too small for it, in average characters.
inline constexpr int kMessageMinimumChars = 10;

// naturalWidth: the widest line of the text unwrapped; heightAtWidth: the text's height when
// wrapped at a width (long words broken too).
MessageTextArea FitMessageText(const MessageBoxRoom& room, int naturalWidth,
                               const std::function<int(int width)>& heightAtWidth);

}  // namespace platform::linux_desktop
