#include "platform/gtk/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <vector>

namespace nk::platform::gtk {

namespace {

Display* xDisplay() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

// The window the window manager reports as active, else the one with the input focus.
unsigned long activeWindow() {
  Display* dpy = xDisplay();
  if (!dpy) return 0;
  Atom prop = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", True);
  if (prop != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), prop, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success) {
      unsigned long w = 0;
      if (data && type == XA_WINDOW && format == 32 && count == 1) w = reinterpret_cast<unsigned long*>(data)[0];
      if (data) XFree(data);
      if (w) return w;
    }
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  return focus == PointerRoot ? 0 : focus;
}

bool onPath(const std::string& name) {
  gchar* found = g_find_program_in_path(name.c_str());
  g_free(found);
  return found != nullptr;
}

}  // namespace

void GtkDesktop::setClipboard(const std::string& text) {
  GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clip, text.c_str(), static_cast<gint>(text.size()));
  // Hand the text to a clipboard manager, where there is one, so it outlives the owner.
  gtk_clipboard_set_can_store(clip, nullptr, 0);
  gtk_clipboard_store(clip);
}

std::string GtkDesktop::clipboard() const {
  GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gchar* text = gtk_clipboard_wait_for_text(clip);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

bool GtkDesktop::open(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    g_clear_error(&error);
    return false;
  }
  gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  g_clear_error(&error);
  return ok;
}

std::vector<std::string> GtkDesktop::terminalsLookedFor() const {
  std::vector<std::string> terminals{"x-terminal-emulator"};
  if (const char* t = std::getenv("TERMINAL"); t && *t) terminals.emplace_back(t);
  for (const char* t : {"gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal", "lxterminal",
                        "kitty", "alacritty", "xterm"}) {
    terminals.emplace_back(t);
  }
  return terminals;
}

bool GtkDesktop::openTerminal(const std::string& command) {
  std::vector<std::string> terminals = terminalsLookedFor();
  // The command is typed for the user, who can see it; the shell stays open afterwards.
  std::vector<std::string> shellArgs{"sh", "-c", R"(eval "$1"; exec "${SHELL:-/bin/sh}")", "sh", command};
  if (command.empty()) shellArgs = {"sh", "-c", R"(exec "${SHELL:-/bin/sh}")"};
  for (const std::string& term : terminals) {
    if (!onPath(term)) continue;
    std::vector<std::string> argv{term};
    argv.emplace_back(term == "gnome-terminal" ? "--" : "-e");
    argv.insert(argv.end(), shellArgs.begin(), shellArgs.end());
    std::vector<gchar*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    GError* error = nullptr;
    gboolean ok = g_spawn_async(nullptr, cargv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                &error);
    g_clear_error(&error);
    if (ok) return true;
  }
  return false;
}

std::optional<AppRef> GtkDesktop::frontmostApp() const {
  unsigned long w = activeWindow();
  if (!w) return std::nullopt;
  unsigned long own = ownWindow_ ? ownWindow_() : 0;
  return AppRef{w, own != 0 && w == own};
}

void GtkDesktop::activate(const AppRef& app) {
  Display* dpy = xDisplay();
  if (!dpy || !app.window) return;
  Window root = DefaultRootWindow(dpy);
  Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
  bool managed = false;
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
        Success) {
      managed = data && count == 1;
      if (data) XFree(data);
    }
  }
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  if (managed) {
    // Ask the window manager, as a pager would (source indication 2).
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = app.window;
    e.xclient.message_type = active;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    XSetInputFocus(dpy, app.window, RevertToParent, CurrentTime);
  }
  XFlush(dpy);
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
}

void GtkDesktop::activateSelf() {
  // The newest visible window of ours that takes the keyboard (a dialog or the settings window).
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* chosen = nullptr;
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* win = GTK_WINDOW(w->data);
    if (gtk_widget_get_visible(GTK_WIDGET(win)) && gtk_window_get_window_type(win) == GTK_WINDOW_TOPLEVEL &&
        gtk_window_get_accept_focus(win)) {
      chosen = win;
    }
  }
  g_list_free(windows);
  if (chosen) gtk_window_present(chosen);
}

std::optional<std::string> GtkDesktop::chooseFile(const FileChooser& chooser) {
  // GTK's chooser picks either files or folders. For both, it picks files and has a second
  // button that takes the folder selected (or, with none selected, the folder open).
  bool both = chooser.files && chooser.folders;
  GtkFileChooserAction action =
      chooser.folders && !chooser.files ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  constexpr int useFolder = 1;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(chooser.title.empty() ? nullptr : chooser.title.c_str(), nullptr,
                                                  action, "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
  if (both) gtk_dialog_add_button(GTK_DIALOG(dialog), "Use This _Folder", useFolder);
  gtk_dialog_add_button(GTK_DIALOG(dialog), chooser.prompt.empty() ? "_Open" : chooser.prompt.c_str(),
                        GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // A dialog of ordinary size (GTK's own would nearly fill the screen), in the middle of it.
  gtk_window_set_default_size(GTK_WINDOW(dialog), 780, 520);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
  if (!chooser.message.empty()) {
    GtkWidget* label = gtk_label_new(chooser.message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 70);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_show(label);
    gtk_file_chooser_set_extra_widget(files, label);
  }
  if (!chooser.extensions.empty() && action == GTK_FILE_CHOOSER_ACTION_OPEN) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name;
    for (const auto& ext : chooser.extensions) {
      std::string upper;
      for (char c : ext) upper += static_cast<char>(g_ascii_toupper(c));
      gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
      name += (name.empty() ? "" : ", ") + ("." + ext);
    }
    if (both) name += " files and folders";
    // Inside a package folder its own files show, so the folder does not look empty.
    for (const auto& shown : chooser.alsoShown) {
      gtk_file_filter_add_pattern(filter, shown.c_str());
      name += (&shown == &chooser.alsoShown.front() ? " (and " : ", ") + shown;
      if (&shown == &chooser.alsoShown.back()) name += ")";
    }
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_chooser_add_filter(files, filter);
  }
  std::optional<std::string> out;
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  auto take = [&](gchar* path) {
    if (path) out = path;
    g_free(path);
  };
  if (response == GTK_RESPONSE_ACCEPT) {
    take(gtk_file_chooser_get_filename(files));
  } else if (response == useFolder) {
    gchar* selected = gtk_file_chooser_get_filename(files);
    if (selected && g_file_test(selected, G_FILE_TEST_IS_DIR)) take(selected);
    else {
      g_free(selected);
      take(gtk_file_chooser_get_current_folder(files));
    }
  }
  gtk_widget_destroy(dialog);
  return out;
}

void GtkDesktop::showText(const std::string& title, const std::string& text) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 440, 360);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_MOUSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 10);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 8);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 8);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 6);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), 6);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), -1);
  gtk_container_add(GTK_CONTAINER(scroll), view);
  gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
  GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
  gtk_widget_set_halign(close, GTK_ALIGN_END);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
  gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(close);
  gtk_window_present(GTK_WINDOW(window));
}

void GtkDesktop::alert(const std::string& message, const std::string& informative) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", message.c_str());
  if (!informative.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", informative.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), "Nestkin");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace nk::platform::gtk
