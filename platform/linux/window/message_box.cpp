#include "platform/linux/window/message_box.h"

#include <algorithm>

#include "platform/linux/support/callback_boundary.h"
#include "platform/linux/window/message_box_layout.h"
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

// What the window manager's frame adds around the box (a title bar and borders), which the box
// cannot know before it is shown.
constexpr int kFrameAllowanceWidth = 32;
constexpr int kFrameAllowanceHeight = 64;

// The data key under which a box keeps the scrolled area of a text too tall for the screen.
constexpr const char* kScrollerKey = "tarsel-message-scroller";

// The work area of the monitor the box shows on: its owner's, else the one under the pointer
// (where GTK centres a box without an owner), else the first.
GdkRectangle WorkAreaFor(GtkWindow* parent) {
  GdkDisplay* display = parent != nullptr ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
  GdkRectangle area{0, 0, 640, 480};
  if (display == nullptr) return area;
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* owner = parent != nullptr ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr; owner != nullptr) {
    monitor = gdk_display_get_monitor_at_window(display, owner);
  }
  if (monitor == nullptr) {
    if (GdkSeat* seat = gdk_display_get_default_seat(display); seat != nullptr) {
      if (GdkDevice* pointer = gdk_seat_get_pointer(seat); pointer != nullptr) {
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
      }
    }
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// The box's message label (GTK does not hand it out): the first label of its message area.
GtkLabel* MessageLabelOf(GtkMessageDialog* box) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(box)));
  GtkLabel* label = nullptr;
  for (GList* child = children; child != nullptr && label == nullptr; child = child->next) {
    if (GTK_IS_LABEL(child->data)) label = GTK_LABEL(child->data);
  }
  g_list_free(children);
  return label;
}

// The font's average character width, as GTK measures a label's width in characters.
int CharWidthOf(GtkWidget* label) {
  PangoContext* context = gtk_widget_get_pango_context(label);
  PangoFontMetrics* metrics =
      pango_context_get_metrics(context, pango_context_get_font_description(context), pango_context_get_language(context));
  const int width = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                             pango_font_metrics_get_approximate_digit_width(metrics));
  pango_font_metrics_unref(metrics);
  return std::max(1, PANGO_PIXELS_CEIL(width));
}

int ScrollbarWidth() {
  GtkWidget* bar = g_object_ref_sink(gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr));
  gtk_widget_show(bar);  // a hidden widget asks for no room
  int natural = 0;
  gtk_widget_get_preferred_width(bar, nullptr, &natural);
  gtk_widget_destroy(bar);
  g_object_unref(bar);
  return natural;
}

// Sizes the box's text to the screen: long words and lines wrap within a width that fits, and
// a text taller than the screen scrolls in an area of the box, so that the box and its OK
// button stay on screen. The label stays the one GTK made, so the box's text, as a screen reader
// reads it and as Ctrl+C copies it, is the whole text.
void FitToScreen(GtkMessageDialog* box, GtkWindow* parent) {
  GtkLabel* label = MessageLabelOf(box);
  if (label == nullptr) return;
  GtkWidget* labelWidget = GTK_WIDGET(label);
  gtk_label_set_line_wrap(label, TRUE);
  gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
  gtk_label_set_width_chars(label, -1);
  // A path or an address broken over lines gains no hyphen that is not in it.
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
  gtk_label_set_attributes(label, attributes);

  MessageBoxRoom room;
  const GdkRectangle workArea = WorkAreaFor(parent);
  room.workAreaWidth = workArea.width;
  room.workAreaHeight = workArea.height;
  room.frameWidth = kFrameAllowanceWidth;
  room.frameHeight = kFrameAllowanceHeight;
  room.charWidth = CharWidthOf(labelWidget);
  room.scrollbarWidth = ScrollbarWidth();
  // The box without its text: icon, borders, spacing and the button row.
  gtk_widget_hide(labelWidget);
  gtk_widget_get_preferred_width(GTK_WIDGET(box), nullptr, &room.chromeWidth);
  gtk_widget_get_preferred_height_for_width(GTK_WIDGET(box), room.chromeWidth, nullptr, &room.chromeHeight);
  gtk_widget_show(labelWidget);

  PangoLayout* layout = gtk_widget_create_pango_layout(labelWidget, gtk_label_get_text(label));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  int naturalWidth = 0;
  pango_layout_get_pixel_size(layout, &naturalWidth, nullptr);
  const MessageTextArea area = FitMessageText(room, naturalWidth, [layout](int width) {
    pango_layout_set_width(layout, width * PANGO_SCALE);
    int height = 0;
    pango_layout_get_pixel_size(layout, nullptr, &height);
    return height;
  });
  g_object_unref(layout);

  // Rounded up: a text that fits its width on one line stays on one line.
  gtk_label_set_max_width_chars(label, std::max(1, (area.width + room.charWidth - 1) / room.charWidth));
  if (!area.scrolls) return;

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  // A scroll bar always drawn beside the text says there is more of it.
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  gtk_widget_set_size_request(scroller, area.width + room.scrollbarWidth, area.height);
  GtkWidget* messageArea = gtk_widget_get_parent(labelWidget);
  g_object_ref(labelWidget);
  gtk_container_remove(GTK_CONTAINER(messageArea), labelWidget);
  gtk_container_add(GTK_CONTAINER(scroller), labelWidget);
  g_object_unref(labelWidget);
  gtk_box_pack_start(GTK_BOX(messageArea), scroller, TRUE, TRUE, 0);
  gtk_box_reorder_child(GTK_BOX(messageArea), scroller, 0);
  gtk_widget_show_all(scroller);
  g_object_set_data(G_OBJECT(box), kScrollerKey, scroller);
  // The scrolled area would take the keyboard first; the OK button has it, as in every box, so
  // that Return answers the box (the page keys scroll the text all the same).
  if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK); ok != nullptr) {
    gtk_widget_grab_focus(ok);
  }
}

// Page Up and Page Down (Ctrl+Home and Ctrl+End) scroll a long text while the OK button keeps
// the keyboard, so that Return and Escape still answer the box.
bool ScrollText(GtkWidget* box, const GdkEventKey* event, guint modifiers) {
  auto* scroller = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(box), kScrollerKey));
  if (scroller == nullptr) return false;
  GtkScrollType scroll = GTK_SCROLL_NONE;
  if (modifiers == 0 && (event->keyval == GDK_KEY_Page_Up || event->keyval == GDK_KEY_KP_Page_Up)) {
    scroll = GTK_SCROLL_PAGE_BACKWARD;
  } else if (modifiers == 0 && (event->keyval == GDK_KEY_Page_Down || event->keyval == GDK_KEY_KP_Page_Down)) {
    scroll = GTK_SCROLL_PAGE_FORWARD;
  } else if (modifiers == GDK_CONTROL_MASK && event->keyval == GDK_KEY_Home) {
    scroll = GTK_SCROLL_START;
  } else if (modifiers == GDK_CONTROL_MASK && event->keyval == GDK_KEY_End) {
    scroll = GTK_SCROLL_END;
  }
  if (scroll == GTK_SCROLL_NONE) return false;
  gboolean handled = FALSE;
  g_signal_emit_by_name(scroller, "scroll-child", scroll, FALSE, &handled);
  return true;
}

// Ctrl+C copies the whole box as text, caption, message and button, as users of message boxes
// expect (and as support asks them to do). Page keys scroll a text too long for the screen.
gboolean OnBoxKeyPress(GtkWidget* box, GdkEventKey* event, gpointer) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (ScrollText(box, event, modifiers)) return TRUE;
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
  FitToScreen(GTK_MESSAGE_DIALOG(box), parent);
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
