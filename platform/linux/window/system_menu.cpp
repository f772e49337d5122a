/*
 * Builds a GTK menu whose entries each carry a numeric command, and passes the command of an
 * activated entry to the one handler given at construction. The constructor and Append both add
 * their commands through AddItem, which stores the number on the GTK item itself, so OnActivate
 * can read it back without a table. The popup methods only show the menu; a choice arrives later
 * through the signal.
 */
#include "platform/linux/window/system_menu.h"

#include "platform/linux/support/callback_boundary.h"

namespace platform::linux_desktop {

namespace {
constexpr char kCommandKey[] = "tarsel-command";
}  // namespace

// "&Open && a_b\tCtrl+O" becomes "_Open & a__b": the single '&' turns into the marker, the pair
// into one '&', the underscore is doubled so GTK shows it, and the tab stops the loop.
std::string MnemonicLabel(std::string_view text) {
  std::string label;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t') break;
    if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        label += '&';
        ++i;
      } else {
        label += '_';
      }
    } else if (c == '_') {
      label += "__";  // a plain underscore
    } else {
      label += c;
    }
  }
  return label;
}

SystemMenu::SystemMenu(bool minimizeBox, CommandHandler onCommand)
    : menu_(GTK_MENU(g_object_ref_sink(gtk_menu_new()))), onCommand_(std::move(onCommand)) {
  if (minimizeBox) AddItem("Mi_nimize", SC_MINIMIZE, 0, GdkModifierType(0));
  AddItem("_Close", SC_CLOSE, GDK_KEY_F4, GDK_MOD1_MASK);
}

SystemMenu::~SystemMenu() {
  // Destroying first makes GTK let go of the menu and its entries, whose signal handlers hold this
  // object's address; the unref then gives up the reference sunk in the constructor.
  gtk_widget_destroy(GTK_WIDGET(menu_));
  g_object_unref(menu_);
}

void SystemMenu::Append(UINT flags, UINT_PTR id, const std::string& text) {
  if ((flags & MF_SEPARATOR) != 0) {
    GtkWidget* separator = gtk_separator_menu_item_new();
    gtk_widget_show(separator);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), separator);
    return;
  }
  AddItem(MnemonicLabel(text), static_cast<UINT>(id), 0, GdkModifierType(0));
}

void SystemMenu::AddItem(const std::string& label, UINT command, guint accelKey, GdkModifierType accelMods) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label.c_str());
  if (accelKey != 0) {
    // Only shown beside the entry: the key itself reaches the window as the close request.
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(item)); GTK_IS_ACCEL_LABEL(child))
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), accelKey, accelMods);
  }
  g_object_set_data(G_OBJECT(item), kCommandKey, GUINT_TO_POINTER(command));
  // The handler gets a bare pointer to this object, so the object must stay at its address as long
  // as the entries live.
  g_signal_connect(item, "activate", G_CALLBACK(CallbackBoundary<&SystemMenu::OnActivate>), this);
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
}

void SystemMenu::OnActivate(GtkMenuItem* item, gpointer self) {
  const UINT command = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), kCommandKey));
  static_cast<SystemMenu*>(self)->onCommand_(command);
}

void SystemMenu::PopupAtPointer(const GdkEvent* trigger) { gtk_menu_popup_at_pointer(menu_, trigger); }

void SystemMenu::PopupBelow(GtkWidget* widget) {
  gtk_menu_popup_at_widget(menu_, widget, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

}  // namespace platform::linux_desktop
