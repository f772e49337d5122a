#include "platform/linux/window/message_box.h"

#include <algorithm>

#include "platform/linux/support/callback_boundary.h"
#include "platform/linux/window/window_manager_compat.h"

namespace platform::linux_desktop {

namespace {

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

// Ctrl+C copies the whole box as text, caption, message and button, as users of message boxes
// expect (and as support asks them to do).
gboolean OnBoxKeyPress(GtkWidget* box, GdkEventKey* event, gpointer) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool copy = modifiers == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_c || event->keyval == GDK_KEY_C ||
                                                      event->keyval == GDK_KEY_Insert);
  if (!copy) return FALSE;
  const std::string rule = "---------------------------\n";
  const char* title = gtk_window_get_title(GTK_WINDOW(box));
  gchar* text = nullptr;
  g_object_get(box, "text", &text, nullptr);
  const std::string all = rule + (title != nullptr ? title : "") + "\n" + rule + (text != nullptr ? text : "") + "\n" +
                          rule + "OK\n" + rule;
  g_free(text);
  gtk_clipboard_set_text(gtk_widget_get_clipboard(box, GDK_SELECTION_CLIPBOARD), all.c_str(),
                         static_cast<gint>(all.size()));
  return TRUE;
}

}  // namespace

std::string DisplayText(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

int MessageBoxes::Run(GtkWindow* parent, const std::string& text, const std::string& caption, UINT type) {
  const GtkMessageType messageType = MessageTypeOf(type);
  GtkWidget* box = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          messageType, GTK_BUTTONS_OK, "%s", DisplayText(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), DisplayText(caption).c_str());
  // A screen reader names the box by the caption the user sees (GTK would name it by its kind,
  // "Warning", which the icon already says).
  atk_object_set_name(gtk_widget_get_accessible(box), DisplayText(caption).c_str());
  gtk_window_set_position(GTK_WINDOW(box), parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  // A box with no parent on screen stands for the program in the task bar.
  SkipTaskbar(GTK_WINDOW(box), parent != nullptr);
  if (const char* icon = IconNameOf(messageType); icon != nullptr) {
    // GTK draws no icon in a message dialog unless one is set.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
    gtk_widget_show(image);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  g_signal_connect(box, "key-press-event", G_CALLBACK(CallbackBoundary<&OnBoxKeyPress>), nullptr);
  open_.push_back(GTK_DIALOG(box));
  gtk_dialog_run(GTK_DIALOG(box));
  open_.erase(std::remove(open_.begin(), open_.end(), GTK_DIALOG(box)), open_.end());
  gtk_widget_destroy(box);
  // One OK button: whichever way the box was closed, its answer is OK.
  return IDOK;
}

void MessageBoxes::DismissAll() {
  const std::vector<GtkDialog*> boxes = open_;
  for (GtkDialog* box : boxes) gtk_dialog_response(box, GTK_RESPONSE_DELETE_EVENT);
}

}  // namespace platform::linux_desktop
