// The window's menu behind the icon at the left of its caption: the window manager's own
// window menu cannot be extended from a GTK program, so each dialog carries one of its own,
// with the system commands and whatever the program appends.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform::linux_desktop {

// A menu text with '&' marking the access key ("&&" a plain '&') as GTK writes it, with '_'
// marking the key; a tab ends the label (what follows is the shortcut's description).
std::string MnemonicLabel(std::string_view text);

class SystemMenu {
 public:
  // A chosen entry's command (SC_MINIMIZE, SC_CLOSE or an appended id).
  using CommandHandler = std::function<void(UINT command)>;

  SystemMenu(bool minimizeBox, CommandHandler onCommand);
  ~SystemMenu();
  SystemMenu(const SystemMenu&) = delete;
  SystemMenu& operator=(const SystemMenu&) = delete;

  // MF_SEPARATOR, or MF_STRING with the entry's command and text.
  void Append(UINT flags, UINT_PTR id, const std::string& text);

  GtkMenu* Menu() const { return menu_; }
  void PopupAtPointer(const GdkEvent* trigger);
  void PopupBelow(GtkWidget* widget);

 private:
  void AddItem(const std::string& label, UINT command, guint accelKey, GdkModifierType accelMods);
  static void OnActivate(GtkMenuItem* item, gpointer self);

  GtkMenu* menu_;  // our reference (sunk)
  CommandHandler onCommand_;
};

}  // namespace platform::linux_desktop
