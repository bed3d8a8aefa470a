#include "platform/gtk/menu.h"

#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <gdk/gdkx.h>

#include <filesystem>
#include <memory>
#include <string>


namespace nk::platform::gtk {

namespace {

using Action = std::function<void()>;

// Runs a menu action after the menu has closed, so an action that opens a dialog, changes the
// clipboard or quits does so from a settled state.
void activated(GtkMenuItem*, gpointer data) {
  auto action = std::make_unique<Action>(*static_cast<Action*>(data));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<Action*>(p))();
        return G_SOURCE_REMOVE;
      },
      action.release(), [](gpointer p) { delete static_cast<Action*>(p); });
}

void fill(GtkMenuShell* shell, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    GtkWidget* w;
    if (item.separator) {
      w = gtk_separator_menu_item_new();
    } else if (item.checked) {
      w = gtk_check_menu_item_new_with_label(item.title.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
    } else {
      w = gtk_menu_item_new_with_label(item.title.c_str());
    }
    if (!item.separator) {
      gtk_widget_set_sensitive(w, item.enabled ? TRUE : FALSE);
      if (item.keyEquivalent.size() == 1) {
        // Shown beside the title, as a reminder of the usual quit shortcut.
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
        if (GTK_IS_ACCEL_LABEL(label)) {
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), gdk_unicode_to_keyval(item.keyEquivalent[0]),
                                    GDK_CONTROL_MASK);
        }
      }
      if (!item.submenu.empty()) {
        GtkWidget* sub = gtk_menu_new();
        fill(GTK_MENU_SHELL(sub), item.submenu);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
      }
      if (item.action) {
        g_signal_connect_data(w, "activate", G_CALLBACK(activated), new Action(item.action),
                              [](gpointer p, GClosure*) { delete static_cast<Action*>(p); }, GConnectFlags{});
      }
    }
    gtk_widget_show(w);
    gtk_menu_shell_append(shell, w);
  }
}

void clear(GtkMenuShell* shell) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
}

}  // namespace

struct GtkStatusMenu::Impl {
  explicit Impl(const RecentInput& in) : input(in) {}
  const RecentInput& input;
  std::filesystem::path icons;
  std::function<std::vector<MenuItem>()> build;
  AppIndicator* indicator = nullptr;
  GtkMenu* trayMenu = nullptr;
  GtkMenu* popup = nullptr;
  DbusmenuMenuitem* root = nullptr;
  gulong rootHandler = 0;

  void rebuildTray() {
    if (!trayMenu || !build) return;
    clear(GTK_MENU_SHELL(trayMenu));
    fill(GTK_MENU_SHELL(trayMenu), build());
  }

  static gboolean aboutToShow(DbusmenuMenuitem*, gpointer self) {
    static_cast<Impl*>(self)->rebuildTray();
    return FALSE;
  }
  // The tray host (or the status-icon fallback without one) is about to open the menu.
  static void shown(GtkWidget*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (!impl->build) return;
    // Rebuild in place only when the menu is not yet on screen; the host asks again next time.
    if (!gtk_widget_get_mapped(GTK_WIDGET(impl->trayMenu))) impl->rebuildTray();
  }

  // The root item of the exported menu is made when the menu is attached; watch its openings.
  void watchRoot() {
    DbusmenuServer* server = nullptr;
    g_object_get(indicator, "dbus-menu-server", &server, nullptr);
    if (!server) return;
    DbusmenuMenuitem* node = nullptr;
    g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &node, nullptr);
    g_object_unref(server);
    if (!node) return;
    if (node != root) {
      if (root && rootHandler) g_signal_handler_disconnect(root, rootHandler);
      if (root) g_object_unref(root);
      root = node;
      rootHandler = g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(aboutToShow), this);
    } else {
      g_object_unref(node);
    }
  }
};

GtkStatusMenu::GtkStatusMenu(const RecentInput& input, std::filesystem::path icons) : impl_(new Impl(input)) {
  impl_->icons = std::move(icons);
}

GtkStatusMenu::~GtkStatusMenu() {
  if (impl_->root) {
    if (impl_->rootHandler) g_signal_handler_disconnect(impl_->root, impl_->rootHandler);
    g_object_unref(impl_->root);
  }
  if (impl_->popup) gtk_widget_destroy(GTK_WIDGET(impl_->popup));
  if (impl_->indicator) g_object_unref(impl_->indicator);
  if (impl_->trayMenu) g_object_unref(impl_->trayMenu);
  delete impl_;
}

void GtkStatusMenu::install(std::function<std::vector<MenuItem>()> build) {
  impl_->build = std::move(build);
  if (impl_->indicator) {
    impl_->rebuildTray();
    return;
  }
  std::string icons = impl_->icons.string();
  impl_->indicator = app_indicator_new_with_path("nestkin", "nestkin-paw", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 icons.c_str());
  app_indicator_set_title(impl_->indicator, "Nestkin");
  app_indicator_set_icon_full(impl_->indicator, "nestkin-paw", "Nestkin");
  impl_->trayMenu = GTK_MENU(g_object_ref_sink(gtk_menu_new()));
  g_signal_connect(impl_->trayMenu, "show", G_CALLBACK(&Impl::shown), impl_);
  impl_->rebuildTray();
  app_indicator_set_menu(impl_->indicator, impl_->trayMenu);
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  impl_->watchRoot();
}

void GtkStatusMenu::popUpAtPointer() {
  if (!impl_->build) return;
  if (impl_->popup) gtk_widget_destroy(GTK_WIDGET(impl_->popup));
  impl_->popup = GTK_MENU(gtk_menu_new());
  fill(GTK_MENU_SHELL(impl_->popup), impl_->build());
  g_signal_connect(impl_->popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (impl->popup == GTK_MENU(shell)) impl->popup = nullptr;
                     // Destroyed once the activation (already queued) has been handed on.
                     g_idle_add(
                         [](gpointer w) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(w));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   impl_);
  // The press that asked for the menu (the page posts its message a moment later): with it GTK
  // knows the button is still down and does not take its release for a choice.
  GdkEvent* trigger = gtk_get_current_event();
  if (!trigger && impl_->input.lastPress()) trigger = gdk_event_copy(impl_->input.lastPress());
  if (trigger) {
    gtk_menu_popup_at_pointer(impl_->popup, trigger);
    gdk_event_free(trigger);
    return;
  }
  // Asked with no pointer event at all: place it at the pointer's position.
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(impl_->popup, gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}

bool GtkStatusMenu::hasHost() const {
  // A StatusNotifier host registers with the watcher on the session bus.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        2000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
      if (owned) return true;
    }
  }
  // An XEmbed tray owns the system tray selection of the screen.
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
  return XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != None;
}

}  // namespace nk::platform::gtk
