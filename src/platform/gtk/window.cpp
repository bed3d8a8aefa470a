#include "platform/gtk/window.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "app/log.h"
#include "platform/gtk/screens.h"

namespace nk::platform::gtk {

namespace {

// A window manager that drops "sticky" again is asked at most this often (microseconds).
constexpr gint64 restickEvery = 1000000;
gboolean clearBackground(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}
}  // namespace

GtkPetWindow::GtkPetWindow(Rect frame, RecentInput& input)
    : input_(input),
      window_(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
      web_(std::make_unique<GtkWebView>()),
      frame_(frame) {
  GtkWidget* w = GTK_WIDGET(window_);
  gtk_window_set_title(window_, "Nestkin");
  gtk_window_set_role(window_, "pet");
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_keep_above(window_, TRUE);
  gtk_window_stick(window_);
  gtk_window_set_skip_taskbar_hint(window_, TRUE);
  gtk_window_set_skip_pager_hint(window_, TRUE);
  gtk_window_set_focus_on_map(window_, FALSE);
  gtk_window_set_accept_focus(window_, FALSE);

  // Transparent where the page draws nothing. Without a compositor the transparent pixels show
  // dark: the program then cuts the window to the pet's shape (setShape).
  GdkScreen* screen = gtk_widget_get_screen(w);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w, rgba);
  gtk_widget_set_app_paintable(w, TRUE);
  g_signal_connect(w, "draw", G_CALLBACK(clearBackground), nullptr);
  g_signal_connect(w, "configure-event", G_CALLBACK(&GtkPetWindow::onConfigure), this);
  g_signal_connect(w, "window-state-event", G_CALLBACK(&GtkPetWindow::onWindowState), this);
  // Ctrl and a letter go to the program before the page sees them.
  g_signal_connect(w, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                     auto* self = static_cast<GtkPetWindow*>(data);
                     GdkModifierType mods = static_cast<GdkModifierType>(
                         event->state & gtk_accelerator_get_default_mod_mask());
                     guint key = gdk_keyval_to_lower(event->keyval);
                     if (mods != GDK_CONTROL_MASK || key < GDK_KEY_a || key > GDK_KEY_z || !self->shortcut_)
                       return FALSE;
                     self->shortcut_(static_cast<char>('a' + (key - GDK_KEY_a)));
                     return TRUE;
                   }), this);
  g_signal_connect(w, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<GtkPetWindow*>(data)->settleSoon();
                     return FALSE;
                   }), this);

  gtk_container_add(GTK_CONTAINER(window_), web_->widget());
  gtk_widget_set_can_focus(web_->widget(), TRUE);
  gtk_window_set_focus(window_, web_->widget());
  gtk_widget_show(web_->widget());
  gtk_widget_realize(w);
  setFrame(frame);
  g_signal_connect(screen, "composited-changed", G_CALLBACK(&GtkPetWindow::onCompositedChanged), this);

  // Motion and release events of this program reach the drag monitor, whichever widget gets them.
  gdk_event_handler_set(&GtkPetWindow::onEvent, this, nullptr);
}

GtkPetWindow::~GtkPetWindow() {
  gdk_event_handler_set([](GdkEvent* e, gpointer) { gtk_main_do_event(e); }, nullptr, nullptr);
  if (settleTimer_ != 0) g_source_remove(settleTimer_);
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(GTK_WIDGET(window_)), this);
  g_signal_handlers_disconnect_by_data(window_, this);
  // The web view goes first: it belongs to the window's widget tree.
  gtk_widget_destroy(GTK_WIDGET(window_));
  web_.reset();
  g_object_unref(window_);
  if (shape_) cairo_region_destroy(shape_);
}

void GtkPetWindow::onEvent(GdkEvent* event, gpointer data) {
  auto* self = static_cast<GtkPetWindow*>(data);
  self->input_.saw(event);
  // Seen first, then handled as usual: the page still gets every event.
  if (self->monitor_) {
    if (event->type == GDK_BUTTON_PRESS && event->button.button == 1) {
      self->monitor_(MouseEventKind::LeftDown);
    } else if (event->type == GDK_MOTION_NOTIFY && (event->motion.state & GDK_BUTTON1_MASK)) {
      self->monitor_(MouseEventKind::LeftDragged);
    } else if (event->type == GDK_BUTTON_RELEASE && event->button.button == 1) {
      self->monitor_(MouseEventKind::LeftUp);
    }
  }
  gtk_main_do_event(event);
}

void GtkPetWindow::setFrame(Rect frame) {
  frame_ = frame;
  GdkBox box = gdkFromRect(frame, primaryBox());
  gtk_window_set_default_size(window_, box.width, box.height);
  gtk_window_resize(window_, box.width, box.height);
  gtk_window_move(window_, box.x, box.y);
}

void GtkPetWindow::show() {
  GtkWidget* w = GTK_WIDGET(window_);
  if (gtk_widget_get_visible(w)) {
    // Already shown: bring it above other windows without taking the keyboard.
    if (GdkWindow* g = gtk_widget_get_window(w)) gdk_window_raise(g);
    return;
  }
  GdkBox box = gdkFromRect(frame_, primaryBox());
  gtk_window_move(window_, box.x, box.y);
  // Hiding withdrew the window, and the window manager forgot its state: ask for it again.
  gtk_window_stick(window_);
  gtk_window_set_keep_above(window_, TRUE);
  gtk_widget_show(w);
  applyInputShape();
  if (visibilityObserver_) visibilityObserver_(true);
}

gboolean GtkPetWindow::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  // Where the window really is: the window manager may have put it elsewhere than asked.
  auto* self = static_cast<GtkPetWindow*>(data);
  Rect real = rectFromGdk({event->x, event->y, event->width, event->height}, primaryBox());
  self->report(real);
  // A reparenting window manager may still move its frame (and the pet in it) without telling:
  // the place given here may be the frame's before it was put where it belongs.
  self->settleSoon();
  return FALSE;
}

void GtkPetWindow::report(Rect real) {
  if (real == frame_) return;
  frame_ = real;
  if (observer_) observer_(real);
}

void GtkPetWindow::settleSoon() {
  settleChecks_ = settleCheckCount;
  if (settleTimer_ == 0) settleTimer_ = g_timeout_add(settleCheckEvery, &GtkPetWindow::onSettle, this);
}

gboolean GtkPetWindow::onSettle(gpointer data) {
  auto* self = static_cast<GtkPetWindow*>(data);
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(self->window_));
  if (g && gdk_window_is_visible(g)) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(g, &x, &y);
    self->report(rectFromGdk({x, y, gdk_window_get_width(g), gdk_window_get_height(g)}, primaryBox()));
  }
  if (--self->settleChecks_ > 0) return G_SOURCE_CONTINUE;
  self->settleTimer_ = 0;
  return G_SOURCE_REMOVE;
}

gboolean GtkPetWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkPetWindow*>(data);
  bool lost = (event->changed_mask & GDK_WINDOW_STATE_STICKY) && !(event->new_window_state & GDK_WINDOW_STATE_STICKY);
  if (lost && !(event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) && gtk_widget_get_visible(GTK_WIDGET(self->window_))) {
    // A window manager that took over (or restarted) put the pet on one desktop only.
    self->keepOnAllDesktops();
  }
  return FALSE;
}

void GtkPetWindow::keepOnAllDesktops() {
  gint64 now = g_get_monotonic_time();
  if (restuckAt_ != 0 && now - restuckAt_ < restickEvery) return;
  restuckAt_ = now;
  gtk_window_stick(window_);
  gtk_window_set_keep_above(window_, TRUE);
}

bool GtkPetWindow::composited() const { return gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_))); }

void GtkPetWindow::onCompositedChanged(GdkScreen* screen, gpointer data) {
  auto* self = static_cast<GtkPetWindow*>(data);
  if (self->compositedObserver_) self->compositedObserver_(gdk_screen_is_composited(screen));
}

void GtkPetWindow::setShape(const std::optional<std::vector<WindowArea>>& areas) {
  // The X bounding shape: outside it the window is not drawn at all, and takes no clicks either
  // (the input shape is cut by it too).
  if (!areas) {
    if (shape_) cairo_region_destroy(shape_);
    shape_ = nullptr;
    gtk_widget_shape_combine_region(GTK_WIDGET(window_), nullptr);
    web_->setSoftwareDrawing(false);
    return;
  }
  web_->setSoftwareDrawing(true);
  cairo_region_t* region = cairo_region_create();
  for (const auto& a : *areas) {
    cairo_rectangle_int_t r{a.x, a.y, a.width, a.height};
    cairo_region_union_rectangle(region, &r);
  }
  cairo_region_t* added = cairo_region_copy(region);
  if (shape_) cairo_region_subtract(added, shape_);
  bool grew = !cairo_region_is_empty(added);
  cairo_region_destroy(added);
  gtk_widget_shape_combine_region(GTK_WIDGET(window_), region);
  if (shape_) cairo_region_destroy(shape_);
  shape_ = region;
  // What the web view drew where the old shape did not reach was dropped: draw it all again (the
  // web view draws only part of a newly shown place when asked for that part alone).
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window_));
  if (g && grew) gdk_window_invalidate_rect(g, nullptr, TRUE);
}

void GtkPetWindow::hide() {
  GtkWidget* w = GTK_WIDGET(window_);
  if (!gtk_widget_get_visible(w)) return;
  gtk_widget_hide(w);
  if (visibilityObserver_) visibilityObserver_(false);
}

bool GtkPetWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void GtkPetWindow::setIgnoresMouseEvents(bool ignore) {
  if (ignore == ignores_) return;
  ignores_ = ignore;
  applyInputShape();
}

void GtkPetWindow::applyInputShape() {
  // An empty input region lets every click through to what lies beneath; no region catches them.
  if (ignores_) {
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), none);
    cairo_region_destroy(none);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
  }
}

void GtkPetWindow::setTyping(bool typing) {
  typing_ = typing;
  gtk_window_set_accept_focus(window_, typing ? TRUE : FALSE);
}

void GtkPetWindow::makeKey() {
  if (!typing_) return;
  GtkWidget* w = GTK_WIDGET(window_);
  if (!gtk_widget_get_visible(w)) show();
  gtk_window_present_with_time(window_, gtk_get_current_event_time());
  gtk_widget_grab_focus(web_->widget());
}

bool GtkPetWindow::isKey() const { return gtk_window_is_active(window_) || gtk_window_has_toplevel_focus(window_); }

bool GtkPetWindow::hasKeyboardFocus() const {
  unsigned long own = xid();
  GdkDisplay* display = gdk_display_get_default();
  if (own == 0 || !display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  // The focus may sit on a child of the toplevel: walk up to the root.
  bool ours = false;
  for (int depth = 0; focus != None && focus != PointerRoot && depth < 32; ++depth) {
    if (focus == own) {
      ours = true;
      break;
    }
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return ours;
}

void GtkPetWindow::setMouseMonitor(std::function<void(MouseEventKind)> monitor) { monitor_ = std::move(monitor); }

unsigned long GtkPetWindow::xid() const {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!g || !GDK_IS_X11_WINDOW(g)) return 0;
  return gdk_x11_window_get_xid(g);
}

}  // namespace nk::platform::gtk
