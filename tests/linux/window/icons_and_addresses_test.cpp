// The window's readings of outside data: .ico files and page addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/window/html_view.h"
#include "platform/linux/window/icon_images.h"

namespace {

// An .ico file with the given images (width, payload), laid out as the format says.
std::string IcoFile(const std::vector<std::pair<int, std::string>>& images) {
  std::string out;
  // Appends the lowest `bytes` bytes of the value, least significant first, the byte order of .ico
  // files: put(1, 2) gives 01 00.
  auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  // The six-byte header holds a zero, the type (1 for icons) and the number of images.
  put(0, 2);
  put(1, 2);
  put(static_cast<std::uint32_t>(images.size()), 2);
  // Payloads start behind the header and one 16-byte entry per image. For two images the first
  // lies at 6 + 32 = 38, and after the seven bytes of "sixteen" the second lies at 45.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const auto& [width, payload] : images) {
    out.push_back(static_cast<char>(width));
    out.push_back(static_cast<char>(width));
    put(0, 2);
    put(1, 2);
    put(8, 2);
    put(static_cast<std::uint32_t>(payload.size()), 4);
    put(offset, 4);
    offset += static_cast<std::uint32_t>(payload.size());
  }
  // The payloads must follow in directory order, because the offsets above were added up in that
  // order.
  for (const auto& image : images) out += image.second;
  return out;
}

TEST(IconImages, SplitsEachImageIntoAFileOfItsOwn) {
  const std::string ico = IcoFile({{16, "sixteen"}, {32, "thirty-two!"}});
  const auto parts = platform::linux_desktop::SplitIconFile(ico);
  ASSERT_EQ(parts.size(), 2u);
  // Equality with a one-image file also checks the rewritten directory: the second image's offset
  // must change from 45 to 22.
  EXPECT_EQ(parts[0], IcoFile({{16, "sixteen"}}));
  EXPECT_EQ(parts[1], IcoFile({{32, "thirty-two!"}}));
}

TEST(IconImages, DamagedFilesGiveNoImagesAndStrayEntriesAreLeftOut) {
  EXPECT_TRUE(platform::linux_desktop::SplitIconFile("").empty());
  EXPECT_TRUE(platform::linux_desktop::SplitIconFile(std::string("\0\0\2\0\1\0", 6)).empty());  // a cursor file
  std::string ico = IcoFile({{16, "abc"}});
  EXPECT_TRUE(platform::linux_desktop::SplitIconFile(ico.substr(0, 10)).empty());  // directory cut short
  // Byte 8 of an entry is the low byte of its payload size. The payload starts at 22 and the file
  // has 25 bytes, so 100 bytes cannot fit.
  ico[6 + 8] = 100;  // the image claims 100 bytes: past the end of the file
  EXPECT_TRUE(platform::linux_desktop::SplitIconFile(ico).empty());
}

TEST(NavigationUri, FilePathsBecomeFileAddressesOthersStand) {
  const struct {
    const char* target;
    const char* uri;
  } cases[] = {
      {"/opt/tarsel/Tarsel.html", "file:///opt/tarsel/Tarsel.html"},
      {"pages/My Page.html", "file:///work/pages/My%20Page.html"},
      {"/a/b#c.html", "file:///a/b%23c.html"},  // a '#' in a file name is no fragment
      {"http://tarsel-home.test/start.html", "http://tarsel-home.test/start.html"},
      {"res:///opt/tarsel/tarsel/104", "res:///opt/tarsel/tarsel/104"},
      {"file:///x.html", "file:///x.html"},
      {"C:relative.html", "file:///work/C:relative.html"},  // one letter is a drive, not a scheme
  };
  // "/work" is the directory that relative targets are resolved against.
  for (const auto& c : cases) EXPECT_EQ(platform::linux_desktop::NavigationUri(c.target, "/work"), c.uri) << c.target;
}

TEST(ResourceNumberFromUri, IsTheLastPathSegment) {
  EXPECT_EQ(platform::linux_desktop::ResourceNumberFromUri("res:///opt/tarsel/tarsel/104"), 104u);
  EXPECT_EQ(platform::linux_desktop::ResourceNumberFromUri("res:///opt/tarsel/tarsel/104/"), 104u);
  EXPECT_EQ(platform::linux_desktop::ResourceNumberFromUri("res:///opt/tarsel/tarsel/104?x#y"), 104u);
  EXPECT_FALSE(platform::linux_desktop::ResourceNumberFromUri("res:///opt/tarsel/tarsel/page.html"));
  // The trailing slash is passed over, so the last segment here is "tarsel", which is no number.
  EXPECT_FALSE(platform::linux_desktop::ResourceNumberFromUri("res:///opt/tarsel/tarsel/"));
  // The last segment is a number, but the scheme is not res.
  EXPECT_FALSE(platform::linux_desktop::ResourceNumberFromUri("file:///opt/104"));
}

}  // namespace
