#include "platform/gtk/window.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "relative-pointer-client.h"

#include "base/log.h"
#include "platform/gtk/display_path.h"
#include "platform/gtk/screens.h"

namespace nk::platform::gtk {

namespace {

// A window manager that drops "sticky" again is asked at most this often (microseconds).
constexpr gint64 restickEvery = 1000000;
constexpr guint anyButton = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

double seconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// Input that must reach the page after the moves that came before it.
bool pointerOrKey(GdkEventType type) {
  switch (type) {
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
    case GDK_SCROLL:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_FOCUS_CHANGE:
    case GDK_GRAB_BROKEN:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
      return true;
    default:
      return false;
  }
}

gboolean clearBackground(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

// Binds the relative-pointer manager, if the compositor offers one.
void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) != 0) return;
  *static_cast<zwp_relative_pointer_manager_v1**>(data) = static_cast<zwp_relative_pointer_manager_v1*>(
      wl_registry_bind(registry, name, &zwp_relative_pointer_manager_v1_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

// An event's place in the toplevel's own pixels, from the (child) window that got it.
void toToplevel(GdkWindow* w, double& x, double& y) {
  while (w && gdk_window_get_window_type(w) == GDK_WINDOW_CHILD) {
    double px = 0;
    double py = 0;
    gdk_window_coords_to_parent(w, x, y, &px, &py);
    x = px;
    y = py;
    w = gdk_window_get_parent(w);
  }
}
}  // namespace

GtkPetWindow::GtkPetWindow(Rect frame, RecentInput& input, const std::filesystem::path& filterStore,
                           double motionEvery)
    : input_(input),
      layered_(displayPath() == DisplayPath::LayerShell && gtk_layer_is_supported()),
      localPointer_(displayPath() == DisplayPath::LayerShell || displayPath() == DisplayPath::WaylandWindow),
      window_(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
      web_(std::make_unique<GtkWebView>(filterStore)),
      frame_(frame),
      pacer_(motionEvery) {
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
  // Where the pointer is seen only over the window, it starts letting clicks through beside the
  // pet: until the pointer is seen, nothing says it is over the pet.
  ignores_ = localPointer_;
  if (layered_) {
    // Above ordinary and full-screen windows on every workspace; placed from the output's top-left
    // corner by its margins, whatever panels reserve.
    gtk_layer_init_for_window(window_);
    gtk_layer_set_namespace(window_, "nestkin");
    gtk_layer_set_layer(window_, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_exclusive_zone(window_, -1);
    gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  }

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
                     auto* self = static_cast<GtkPetWindow*>(data);
                     if (!self->layered_) self->settleSoon();
                     return FALSE;
                   }), this);

  gtk_container_add(GTK_CONTAINER(window_), web_->widget());
  gtk_widget_set_can_focus(web_->widget(), TRUE);
  gtk_window_set_focus(window_, web_->widget());
  gtk_widget_show(web_->widget());
  gtk_widget_realize(w);
  setFrame(frame);
  if (layered_) {
    if (GdkWindow* g = gtk_widget_get_window(w)) clock_ = gdk_window_get_frame_clock(g);
    if (clock_) {
      g_object_ref(clock_);
      g_signal_connect(clock_, "after-paint", G_CALLBACK(&GtkPetWindow::onAfterPaint), this);
    }
    followRelativeMotion();
  }
  g_signal_connect(screen, "composited-changed", G_CALLBACK(&GtkPetWindow::onCompositedChanged), this);

  // Motion and release events of this program reach the drag monitor, whichever widget gets them.
  gdk_event_handler_set(&GtkPetWindow::onEvent, this, nullptr);
}

GtkPetWindow::~GtkPetWindow() {
  gdk_event_handler_set([](GdkEvent* e, gpointer) { gtk_main_do_event(e); }, nullptr, nullptr);
  if (settleTimer_ != 0) g_source_remove(settleTimer_);
  dropHeldMotion();
  if (clock_) {
    g_signal_handlers_disconnect_by_data(clock_, this);
    g_object_unref(clock_);
  }
  if (relative_) zwp_relative_pointer_v1_destroy(relative_);
  if (relativeManager_) zwp_relative_pointer_manager_v1_destroy(relativeManager_);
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
  if (self->localPointer_) self->notePointer(event);
  // Seen first, then handled as usual. Where the pointer is told only over the window, moves that
  // come closer together than the program looks are held back and only the latest goes on (each
  // is noted above all the same).
  if (self->monitor_) {
    if (event->type == GDK_BUTTON_PRESS && event->button.button == 1) {
      self->monitor_(MouseEventKind::LeftDown);
    } else if (event->type == GDK_MOTION_NOTIFY && (event->motion.state & GDK_BUTTON1_MASK)) {
      self->monitor_(MouseEventKind::LeftDragged);
    } else if (event->type == GDK_BUTTON_RELEASE && event->button.button == 1) {
      self->monitor_(MouseEventKind::LeftUp);
    }
  }
  if (self->localPointer_ && self->paceMotion(event)) return;
  gtk_main_do_event(event);
}

bool GtkPetWindow::paceMotion(GdkEvent* event) {
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window_));
  bool ours = own && event->any.window && gdk_window_get_toplevel(event->any.window) == own;
  // Moves during a press (a drag) go on at once, as does everything else, each after any move held.
  if (event->type != GDK_MOTION_NOTIFY || !ours || (event->motion.state & anyButton)) {
    if (pointerOrKey(event->type)) sendHeldMotion();
    return false;
  }
  double now = seconds();
  if (pacer_.arrive(now)) return false;
  if (heldMotion_) gdk_event_free(heldMotion_);
  heldMotion_ = gdk_event_copy(event);
  if (motionTimer_ == 0) {
    double wait = pacer_.due().value_or(now) - now;
    motionTimer_ = g_timeout_add(static_cast<guint>(std::max(0.0, std::ceil(wait * 1000))), &GtkPetWindow::onMotionDue,
                                 this);
  }
  return true;
}

gboolean GtkPetWindow::onMotionDue(gpointer data) {
  auto* self = static_cast<GtkPetWindow*>(data);
  self->motionTimer_ = 0;
  self->sendHeldMotion();
  return G_SOURCE_REMOVE;
}

void GtkPetWindow::sendHeldMotion() {
  if (motionTimer_ != 0) g_source_remove(motionTimer_);
  motionTimer_ = 0;
  GdkEvent* held = heldMotion_;
  heldMotion_ = nullptr;
  if (!held) return;
  pacer_.sent(seconds());
  gtk_main_do_event(held);
  gdk_event_free(held);
}

void GtkPetWindow::dropHeldMotion() {
  if (motionTimer_ != 0) g_source_remove(motionTimer_);
  motionTimer_ = 0;
  if (heldMotion_) gdk_event_free(heldMotion_);
  heldMotion_ = nullptr;
  pacer_.drop();
}

void GtkPetWindow::notePointer(GdkEvent* event) {
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkWindow* at = event->any.window;
  if (!own || !at || gdk_window_get_toplevel(at) != own) return;
  double x = 0;
  double y = 0;
  switch (event->type) {
    case GDK_MOTION_NOTIFY:
      x = event->motion.x;
      y = event->motion.y;
      break;
    case GDK_ENTER_NOTIFY:
      x = event->crossing.x;
      y = event->crossing.y;
      break;
    case GDK_LEAVE_NOTIFY:
      // Moving onto a child window of our own is no leaving; during a press the window keeps the
      // pointer wherever it goes.
      if (at == own && event->crossing.detail != GDK_NOTIFY_INFERIOR && !buttonHeld_) pointerIn_ = false;
      return;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      x = event->button.x;
      y = event->button.y;
      if (event->button.button == 1) buttonHeld_ = event->type == GDK_BUTTON_PRESS;
      if (event->button.button == 1 && buttonHeld_) {
        double px = x;
        double py = y;
        toToplevel(at, px, py);
        const Rect& where = layered_ ? placed_ : frame_;
        pressedAt_ = {where.minX() + px, where.maxY() - py};
        movedX_ = 0;
        movedY_ = 0;
        if (layered_) watchRelativeMotion();
      }
      // A drag may have carried the pet over another output: it moves there once let go.
      if (layered_ && event->type == GDK_BUTTON_RELEASE && event->button.button == 1) placeLayer();
      break;
    default:
      return;
  }
  toToplevel(at, x, y);
  pointerX_ = x;
  pointerY_ = y;
  pointerIn_ = true;
}

std::optional<Point> GtkPetWindow::pointerOnWindow() const {
  if (!pointerIn_ || !gtk_widget_get_visible(GTK_WIDGET(window_))) return std::nullopt;
  // Event places are relative to where the compositor has the surface, which trails what was last
  // asked for until the next frame goes out.
  if (buttonHeld_ && relative_) return Point{pressedAt_.x + movedX_, pressedAt_.y - movedY_};
  const Rect& at = layered_ ? placed_ : frame_;
  return Point{at.minX() + pointerX_, at.maxY() - pointerY_};
}

void GtkPetWindow::followRelativeMotion() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (!GDK_IS_WAYLAND_DISPLAY(display)) return;
  wl_display* wl = gdk_wayland_display_get_wl_display(display);
  // A queue of our own for the look-up, so that GDK's events are not dispatched from here.
  wl_event_queue* queue = wl_display_create_queue(wl);
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(wl));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  wl_registry_add_listener(registry, &registryListener, &relativeManager_);
  wl_display_roundtrip_queue(wl, queue);
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapped);
  if (relativeManager_) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(relativeManager_), nullptr);
  wl_event_queue_destroy(queue);
}

void GtkPetWindow::watchRelativeMotion() {
  // The seat's pointer may have come (or come again) since the last press.
  if (!relativeManager_) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  wl_pointer* wlPointer = pointer ? gdk_wayland_device_get_wl_pointer(pointer) : nullptr;
  if (wlPointer == relativeOf_) return;
  if (relative_) zwp_relative_pointer_v1_destroy(relative_);
  relative_ = nullptr;
  relativeOf_ = wlPointer;
  if (!wlPointer) return;
  static const zwp_relative_pointer_v1_listener listener{&GtkPetWindow::onRelativeMotion};
  relative_ = zwp_relative_pointer_manager_v1_get_relative_pointer(relativeManager_, wlPointer);
  zwp_relative_pointer_v1_add_listener(relative_, &listener, this);
}

void GtkPetWindow::onRelativeMotion(void* data, zwp_relative_pointer_v1*, uint32_t, uint32_t, int dx, int dy, int,
                                    int) {
  auto* self = static_cast<GtkPetWindow*>(data);
  if (!self->buttonHeld_) return;
  self->movedX_ += wl_fixed_to_double(dx);
  self->movedY_ += wl_fixed_to_double(dy);
}

void GtkPetWindow::onAfterPaint(GdkFrameClock*, gpointer data) {
  auto* self = static_cast<GtkPetWindow*>(data);
  self->placed_ = self->frame_;
}

void GtkPetWindow::setFrame(Rect frame) {
  frame_ = frame;
  GdkBox box = gdkFromRect(frame, primaryBox());
  if (layered_) {
    // A layer surface takes its size from the window's size request. A size asked for by resizing
    // instead waits for a configure that gtk-layer-shell never commits for, and the window would
    // not be drawn at all.
    gtk_widget_set_size_request(GTK_WIDGET(window_), box.width, box.height);
    placeLayer();
    return;
  }
  gtk_window_set_default_size(window_, box.width, box.height);
  gtk_window_resize(window_, box.width, box.height);
  gtk_window_move(window_, box.x, box.y);
}

void GtkPetWindow::placeLayer() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkBox box = gdkFromRect(frame_, primaryBox());
  // A surface shows on one output only. It stays on its output while a drag holds it (changing
  // output maps the surface afresh, which would end the drag) and moves once it is let go.
  if (!buttonHeld_ || !output_) {
    GdkMonitor* at = gdk_display_get_monitor_at_point(display, box.x + box.width / 2, box.y + box.height / 2);
    if (at && at != output_) {
      output_ = at;
      gtk_layer_set_monitor(window_, at);
    }
  }
  GdkRectangle m{0, 0, 0, 0};
  if (output_) gdk_monitor_get_geometry(output_, &m);
  gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_LEFT, box.x - m.x);
  gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_TOP, box.y - m.y);
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) placed_ = frame_;
}

void GtkPetWindow::show() {
  GtkWidget* w = GTK_WIDGET(window_);
  if (gtk_widget_get_visible(w)) {
    // Already shown: bring it above other windows without taking the keyboard.
    if (GdkWindow* g = gtk_widget_get_window(w)) gdk_window_raise(g);
    return;
  }
  if (layered_) {
    placeLayer();
    gtk_widget_show(w);
    applyInputShape();
    if (visibilityObserver_) visibilityObserver_(true);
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
  if (self->layered_) {
    // A layer surface is where its margins put it; only its size comes from here.
    Rect real = self->frame_;
    real.origin.y += real.size.height - event->height;
    real.size = {static_cast<double>(event->width), static_cast<double>(event->height)};
    self->report(real);
    return FALSE;
  }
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
  dropHeldMotion();
  gtk_widget_hide(w);
  if (visibilityObserver_) visibilityObserver_(false);
}

bool GtkPetWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void GtkPetWindow::setIgnoresMouseEvents(bool ignore) {
  if (ignore == ignores_) return;
  ignores_ = ignore;
  applyInputShape();
}

void GtkPetWindow::setPointerArea(const WindowArea& area) {
  pointerArea_ = area;
  applyInputShape();
}

void GtkPetWindow::applyInputShape() {
  // An empty input region lets every click through to what lies beneath; no region catches them.
  // Where the pointer is told only over the window, the pet's own part keeps catching it.
  if (ignores_ && localPointer_ && pointerArea_) {
    cairo_rectangle_int_t r{pointerArea_->x, pointerArea_->y, pointerArea_->width, pointerArea_->height};
    cairo_region_t* pet = cairo_region_create_rectangle(&r);
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), pet);
    cairo_region_destroy(pet);
  } else if (ignores_) {
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), none);
    cairo_region_destroy(none);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
  }
  // Sent now rather than when the loop next goes idle: a click that follows the page's word on
  // where the pet is must find the window already catching (or passing) it.
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
}

void GtkPetWindow::setTyping(bool typing) {
  typing_ = typing;
  gtk_window_set_accept_focus(window_, typing ? TRUE : FALSE);
  // The compositor gives a layer surface the keyboard on demand (when clicked) only while typing.
  if (layered_) {
    gtk_layer_set_keyboard_mode(window_, typing ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                                                : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  }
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
  GdkDisplay* display = gdk_display_get_default();
  // A Wayland client hears of the keyboard focus from the compositor itself (enter and leave).
  if (localPointer_) return gtk_window_has_toplevel_focus(window_);
  unsigned long own = xid();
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
