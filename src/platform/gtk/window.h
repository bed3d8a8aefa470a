#pragma once
// The pet window: an undecorated, transparent, keep-above, sticky toplevel that never takes the
// keyboard unless the ask box is open, with click-through by the input shape. Under a Wayland
// compositor with the layer shell it is an overlay-layer surface placed by its margins instead.
#include <filesystem>
#include <memory>
#include <optional>

#include <gtk/gtk.h>

struct zwp_relative_pointer_manager_v1;
struct zwp_relative_pointer_v1;
struct wl_pointer;

#include "platform/gtk/input.h"
#include "platform/gtk/motion_pacer.h"
#include "platform/gtk/webview.h"
#include "platform/window.h"

namespace nk::platform::gtk {

class GtkPetWindow final : public PetWindow {
 public:
  // `motionEvery`: under Wayland, moves of the pointer over the window reach the page at most this
  // often (seconds); 0 passes each on at once.
  GtkPetWindow(Rect frame, RecentInput& input, const std::filesystem::path& filterStore, double motionEvery);
  ~GtkPetWindow() override;
  GtkPetWindow(const GtkPetWindow&) = delete;
  GtkPetWindow& operator=(const GtkPetWindow&) = delete;

  Rect frame() const override { return frame_; }
  void setFrame(Rect frame) override;
  void show() override;
  void hide() override;
  bool visible() const override;
  void setIgnoresMouseEvents(bool ignore) override;
  bool ignoresMouseEvents() const override { return ignores_; }
  void setTyping(bool typing) override;
  bool typing() const override { return typing_; }
  void makeKey() override;
  bool isKey() const override;
  bool hasKeyboardFocus() const override;
  WebView& web() override { return *web_; }
  void setMouseMonitor(std::function<void(MouseEventKind)> monitor) override;
  void setShortcutHandler(std::function<void(char)> handler) override { shortcut_ = std::move(handler); }
  void setFrameObserver(std::function<void(Rect)> observer) override { observer_ = std::move(observer); }
  void setVisibilityObserver(std::function<void(bool)> observer) override { visibilityObserver_ = std::move(observer); }
  bool composited() const override;
  void setCompositedObserver(std::function<void(bool)> observer) override { compositedObserver_ = std::move(observer); }
  void setShape(const std::optional<std::vector<WindowArea>>& areas) override;
  void setPointerArea(const WindowArea& area) override;

  // Where the pointer is, in screen points, while it is over this window (or held by it during a
  // press); nothing otherwise. For display servers that tell no global position.
  std::optional<Point> pointerOnWindow() const;
  // Whether this is a layer-shell surface.
  bool layered() const { return layered_; }

  GtkWindow* gtkWindow() const { return window_; }
  // The X11 window id once the window is realised, else 0.
  unsigned long xid() const;

 private:
  static void onEvent(GdkEvent* event, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void onCompositedChanged(GdkScreen* screen, gpointer self);
  static gboolean onSettle(gpointer self);
  // Where the window really is, told to the observer when it changed.
  void report(Rect real);
  // Reads the real place a few times over the next seconds.
  void settleSoon();
  void applyInputShape();
  void keepOnAllDesktops();
  // Layer shell: the output the frame's middle is on, and the margins that put it there.
  void placeLayer();
  void notePointer(GdkEvent* event);
  // Where the pointer is told only over the window: true when a move is held back from the page.
  bool paceMotion(GdkEvent* event);
  void sendHeldMotion();
  void dropHeldMotion();
  static gboolean onMotionDue(gpointer self);
  static void onAfterPaint(GdkFrameClock*, gpointer self);
  // Layer shell: the pointer's moves as the compositor measures them, for drags.
  void followRelativeMotion();
  void watchRelativeMotion();
  static void onRelativeMotion(void* self, zwp_relative_pointer_v1*, uint32_t, uint32_t, int dx, int dy, int, int);

  RecentInput& input_;
  const bool layered_;
  // The pointer is told only over this window (no global position).
  const bool localPointer_;
  GtkWindow* window_;
  std::unique_ptr<GtkWebView> web_;
  Rect frame_;
  bool ignores_ = false;
  bool typing_ = false;
  std::function<void(MouseEventKind)> monitor_;
  std::function<void(char)> shortcut_;
  std::function<void(Rect)> observer_;
  std::function<void(bool)> visibilityObserver_;
  std::function<void(bool)> compositedObserver_;
  cairo_region_t* shape_ = nullptr;  // the bounding shape set last; none while the window is whole
  gint64 restuckAt_ = 0;
  static constexpr guint settleCheckEvery = 250;  // milliseconds
  static constexpr int settleCheckCount = 12;
  guint settleTimer_ = 0;
  int settleChecks_ = 0;
  std::optional<WindowArea> pointerArea_;
  GdkMonitor* output_ = nullptr;  // layer shell: the output the surface is on
  Rect placed_;                   // layer shell: the place the compositor was last sent
  bool pointerIn_ = false;
  bool buttonHeld_ = false;
  double pointerX_ = 0;  // window pixels
  double pointerY_ = 0;
  GdkFrameClock* clock_ = nullptr;
  // While a press holds the pointer, compositors differ in what the surface-local places it reports
  // are relative to once the surface has moved (sway: where the surface was at the press). The
  // pointer's own relative motion summed since the press is the same everywhere.
  zwp_relative_pointer_manager_v1* relativeManager_ = nullptr;
  zwp_relative_pointer_v1* relative_ = nullptr;
  ::wl_pointer* relativeOf_ = nullptr;
  // Every move of the pointer over the window makes the page hit-test the pet and may redraw it;
  // the program looks where the pointer is only so often, and the page hears as often.
  MotionPacer pacer_;
  GdkEvent* heldMotion_ = nullptr;
  guint motionTimer_ = 0;
  Point pressedAt_;  // screen points
  double movedX_ = 0;
  double movedY_ = 0;  // pixels, y downward
};

}  // namespace nk::platform::gtk
