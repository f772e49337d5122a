// The images of an icon group (.ico file) as pixbufs, one per size, for the window manager's
// icon list and the caption's menu button.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/support/gobject_ptr.h"

namespace platform::linux_desktop {

// Each image of an .ico file as an .ico file of its own, in directory order; empty when the
// file's header or directory is damaged. An image whose bytes lie outside the file is left out.
std::vector<std::string> SplitIconFile(std::string_view ico);

// Every image of the .ico file that the image loader can read, in directory order.
std::vector<GObjectPtr<GdkPixbuf>> LoadIconImages(std::string_view ico);

// The image closest to size pixels wide (the smallest one at least that wide, else the
// largest); empty when there are none.
GObjectPtr<GdkPixbuf> ClosestIconImage(const std::vector<GObjectPtr<GdkPixbuf>>& images, int size);

}  // namespace platform::linux_desktop
