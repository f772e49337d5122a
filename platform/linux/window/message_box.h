// Message boxes: modal GTK message dialogs with the icon the type asks for, one OK button and
// the caption as title, on screen whatever their text: long words and lines wrap within the
// monitor's work area, and a text taller than it scrolls inside the box (message_box_layout.h).
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::linux_desktop {

class MessageBoxes {
 public:
  // Runs the box until the user answers it; returns IDOK. parent: the owner's window when it
  // is on screen, else nullptr (the box then stands alone, still modal to the program).
  int Run(GtkWindow* parent, const std::string& text, const std::string& caption, UINT type);

  // Answers every open box (the session is ending).
  void DismissAll();

 private:
  std::vector<GtkDialog*> open_;
};

// Text as GTK needs it: valid UTF-8 (the program's code page is UTF-8; stray bytes are
// replaced rather than lost with the whole text).
std::string DisplayText(const std::string& text);

}  // namespace platform::linux_desktop
