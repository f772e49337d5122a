// The desktop backend's text and number conversions: menu access keys, dialog units.
#include <gtest/gtest.h>

#include "platform/linux/window/dialog_units.h"
#include "platform/linux/window/system_menu.h"

namespace {

TEST(MnemonicLabel, TurnsAmpersandAccessKeysIntoGtkOnes) {
  const struct {
    const char* text;
    const char* label;
  } cases[] = {
      {"&About Tarsel...", "_About Tarsel..."},
      {"Save && Quit", "Save & Quit"},
      {"A&&B &Close", "A&B _Close"},
      {"snake_case", "snake__case"},  // a plain underscore is no access key
      {"&Close\tAlt+F4", "_Close"},   // the shortcut's description is not part of the label
      {"trailing &", "trailing _"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::linux_desktop::MnemonicLabel(c.text), c.label) << c.text;
}

TEST(DialogUnits, ConvertWithTheFontsBaseUnitsRoundingHalfUp) {
  const platform::linux_desktop::DialogBaseUnits classic{6, 13};
  EXPECT_EQ(platform::linux_desktop::DialogUnitsToPixelsX(287, classic), 431);  // 430.5
  EXPECT_EQ(platform::linux_desktop::DialogUnitsToPixelsY(118, classic), 192);  // 191.75
  EXPECT_EQ(platform::linux_desktop::DialogUnitsToPixelsX(0, classic), 0);
  EXPECT_EQ(platform::linux_desktop::DialogUnitsToPixelsX(-2, classic), -3);  // -3.0
  EXPECT_EQ(platform::linux_desktop::DialogUnitsToPixelsY(-1, classic), -2);  // -1.625, half away from zero
}

TEST(DialogUnits, BaseUnitsAreTheRoundedAverageLetterWidthAndTheLineHeight) {
  // 52 letters over 312 pixels: 6 each; over 338 pixels: 6.5, which rounds up.
  EXPECT_EQ(platform::linux_desktop::BaseUnitsFromMeasures(312, 13).x, 6);
  EXPECT_EQ(platform::linux_desktop::BaseUnitsFromMeasures(338, 13).x, 7);
  EXPECT_EQ(platform::linux_desktop::BaseUnitsFromMeasures(312, 13).y, 13);
}

}  // namespace
