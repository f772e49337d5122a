/*
 * Shows modal message boxes with GTK, taking the icon from Win32 style bits. Run turns the style
 * into a GTK type, makes both strings valid UTF-8, then blocks in a nested main loop until the box
 * is answered. Boxes being run are listed in open_, through which DismissAll can end them from
 * inside that loop.
 */
#include "platform/linux/message_box.h"

#include <algorithm>

namespace linuxdesk {

namespace {

// Button bits are masked off first: 0x31 leaves 0x30, which has no case of its own and becomes a
// warning.
GtkMessageType MessageTypeOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case 0x10:
      return GTK_MESSAGE_ERROR;
    case 0x20:
      return GTK_MESSAGE_QUESTION;
    case 0x40:
      return GTK_MESSAGE_INFO;
    case 0x00:
      return GTK_MESSAGE_OTHER;
    default:
      return GTK_MESSAGE_WARNING;
  }
}

const char* IconNameOf(GtkMessageType type) {
  switch (type) {
    case GTK_MESSAGE_ERROR:
      return "dialog-error";
    case GTK_MESSAGE_QUESTION:
      return "dialog-question";
    case GTK_MESSAGE_INFO:
      return "dialog-information";
    case GTK_MESSAGE_WARNING:
      return "dialog-warning";
    default:
      return nullptr;
  }
}

}  // namespace

// GTK needs valid UTF-8, so invalid bytes become U+FFFD replacement characters; valid text is
// returned unchanged.
std::string DisplayText(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

int MessageBoxes::Run(GtkWindow* parent, const std::string& text, const std::string& caption, UINT type) {
  const GtkMessageType messageType = MessageTypeOf(type);
  // The text goes in through "%s", so a percent sign in it is not read as a format.
  GtkWidget* box = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          messageType, GTK_BUTTONS_OK, "%s", DisplayText(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), DisplayText(caption).c_str());
  gtk_window_set_position(GTK_WINDOW(box), parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  // A box with no parent on screen stands for the program in the task bar.
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(box), parent != nullptr);
  if (const char* icon = IconNameOf(messageType); icon != nullptr) {
    // GTK draws no icon in a message dialog unless one is set.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
    gtk_widget_show(image);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // Listed before the loop starts, since DismissAll can only be called while gtk_dialog_run is
  // dispatching events.
  open_.push_back(GTK_DIALOG(box));
  gtk_dialog_run(GTK_DIALOG(box));
  open_.erase(std::remove(open_.begin(), open_.end(), GTK_DIALOG(box)), open_.end());
  gtk_widget_destroy(box);
  // One OK button: whichever way the box was closed, its answer is OK.
  return IDOK;
}

void MessageBoxes::DismissAll() {
  const std::vector<GtkDialog*> boxes = open_;
  // This only answers the box; Run unlists and destroys it once its loop returns.
  for (GtkDialog* box : boxes) gtk_dialog_response(box, GTK_RESPONSE_DELETE_EVENT);
}

}  // namespace linuxdesk
