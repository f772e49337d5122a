/*
 * Cuts a multi-image icon into single-image icons held in memory, decodes each with its own
 * GdkPixbuf loader, and picks among the results by width. The split exists because a loader hands
 * back just one pixbuf per stream. An image that fails to decode is reported and skipped, while a
 * missing icon loader ends the whole run with an empty list.
 */
#include "platform/linux/window/icon_images.h"

#include <cstdint>

#include "platform/error_line.h"

namespace platform::linux_desktop {

namespace {

// Starts at the highest byte and shifts down, so bytes 10 01 give 0x0110. Nothing is range-checked
// here; callers must first make sure that at + size lies within bytes.
std::uint32_t ReadLittle(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

void AppendLittle(std::string& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;

}  // namespace

std::vector<std::string> SplitIconFile(std::string_view ico) {
  std::vector<std::string> images;
  if (ico.size() < kHeaderSize || ReadLittle(ico, 0, 2) != 0 || ReadLittle(ico, 2, 2) != 1) return images;
  const std::uint32_t count = ReadLittle(ico, 4, 2);
  // This check keeps each directory read in the loop within the file.
  if (ico.size() < kHeaderSize + count * kEntrySize) return images;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + i * kEntrySize;
    const std::uint32_t bytes = ReadLittle(ico, entry + 8, 4);
    const std::uint32_t offset = ReadLittle(ico, entry + 12, 4);
    // The offset is compared first so that the unsigned subtraction cannot wrap.
    if (bytes == 0 || offset > ico.size() || bytes > ico.size() - offset) continue;
    std::string one;
    AppendLittle(one, 0, 2);
    AppendLittle(one, 1, 2);
    AppendLittle(one, 1, 2);
    one.append(ico.substr(entry, 8));  // width, height, colours, reserved, planes, bit count
    AppendLittle(one, bytes, 4);
    // The data now follows a single entry, so its offset becomes 6 + 16 = 22.
    AppendLittle(one, kHeaderSize + kEntrySize, 4);
    one.append(ico.substr(offset, bytes));
    images.push_back(std::move(one));
  }
  return images;
}

std::vector<GObjectPtr<GdkPixbuf>> LoadIconImages(std::string_view ico) {
  std::vector<GObjectPtr<GdkPixbuf>> pixbufs;
  for (const std::string& one : SplitIconFile(ico)) {
    GError* error = nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("ico", &error));
    if (!loader) {
      platform::ReportLine(std::string("no image loader for icons: ") + (error != nullptr ? error->message : "?"));
      g_clear_error(&error);
      return pixbufs;
    }
    const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(one.data()),
                                                 one.size(), &error) &&
                         gdk_pixbuf_loader_close(loader.get(), &error);
    if (!written) {
      platform::ReportLine(std::string("an icon image cannot be read: ") + (error != nullptr ? error->message : "?"));
      g_clear_error(&error);
      continue;
    }
    // The loader owns this pixbuf, so the list takes its own reference to outlast it.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()); pixbuf != nullptr)
      pixbufs.push_back(GObjectPtr<GdkPixbuf>::Ref(pixbuf));
  }
  return pixbufs;
}

GObjectPtr<GdkPixbuf> ClosestIconImage(const std::vector<GObjectPtr<GdkPixbuf>>& images, int size) {
  GObjectPtr<GdkPixbuf> best;
  for (const auto& image : images) {
    const int width = gdk_pixbuf_get_width(image.get());
    if (!best) {
      best = image;
      continue;
    }
    const int bestWidth = gdk_pixbuf_get_width(best.get());
    const bool fits = width >= size;
    const bool bestFits = bestWidth >= size;
    // With widths 16, 32 and 48, size 24 gives 32 and size 64 gives 48; on equal widths the
    // earlier image stays.
    if ((fits && (!bestFits || width < bestWidth)) || (!fits && !bestFits && width > bestWidth)) best = image;
  }
  return best;
}

}  // namespace platform::linux_desktop
