#include "platform/linux/window/message_box_layout.h"

#include <algorithm>

namespace platform::linux_desktop {

MessageTextArea FitMessageText(const MessageBoxRoom& room, int naturalWidth,
                               const std::function<int(int width)>& heightAtWidth) {
  const int charWidth = std::max(room.charWidth, 1);
  // A screen smaller than any box still gets a text that can be read, a few words a line.
  const int narrowest = kMessageMinimumChars * charWidth;
  const int roomWidth = room.workAreaWidth - room.frameWidth - room.chromeWidth;
  const int widest = std::max(narrowest, std::min(kMessageLineChars * charWidth, roomWidth));
  const int tallest = std::max(1, room.workAreaHeight - room.frameHeight - room.chromeHeight);

  MessageTextArea area;
  area.width = std::clamp(naturalWidth, 1, widest);
  area.height = heightAtWidth(area.width);
  if (area.height <= tallest) return area;

  // Too tall: the text scrolls within the height there is, its scroll bar within the width.
  area.scrolls = true;
  area.width = std::clamp(naturalWidth, 1, std::max(narrowest, widest - room.scrollbarWidth));
  area.height = tallest;
  return area;
}

}  // namespace platform::linux_desktop
