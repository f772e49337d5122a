// Dialog units: a dialog template measures in quarters of the dialog font's average character
// width and eighths of its height, so a dialog keeps its proportions with any font.
#pragma once

#include <string>

namespace platform::linux_desktop {

struct DialogBaseUnits {
  int x = 0;  // average character width, pixels
  int y = 0;  // character height, pixels
};

// Pixels for dialog units, rounded as the dialog manager rounds (half away from zero).
int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base);
int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base);

// The base units from a text width over the 52 letters A-Z a-z and the font's line height,
// both in pixels.
DialogBaseUnits BaseUnitsFromMeasures(int alphabetWidth, int lineHeight);

// The base units of the dialog font: the desktop's interface font family at the template's
// point size, measured with the display's resolution.
DialogBaseUnits MeasureDialogFont(int pointSize);

// The dialog font as a Pango description ("Family 8").
std::string DialogFontDescription(int pointSize);

}  // namespace platform::linux_desktop
