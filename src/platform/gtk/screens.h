#pragma once
// Monitors and the global pointer, converted to the program's bottom-left, y-up points.
#include <gdk/gdk.h>

#include <functional>
#include <optional>

#include "platform/gtk/coords.h"
#include "platform/screens.h"

namespace nk::platform::gtk {

// The primary monitor (or the first one) in GDK coordinates; the whole screen when there is none.
GdkBox primaryBox();

class GtkScreens final : public Screens {
 public:
  GtkScreens() = default;
  ~GtkScreens() override;
  GtkScreens(const GtkScreens&) = delete;
  GtkScreens& operator=(const GtkScreens&) = delete;
  std::vector<Screen> screens() const override;
  Point pointer() const override;
  std::optional<Point> trackedPointer() const override;
  // For display servers that tell the pointer only over the program's own window (Wayland): where
  // it is over the pet window, or nothing.
  void setLocalPointer(std::function<std::optional<Point>()> source) { local_ = std::move(source); }
  void setChangeHandler(std::function<void()> handler) override;
  std::optional<Rect> fullScreenWindow() const override;

 private:
  std::function<void()> changed_;
  std::vector<gulong> handlers_;
  std::function<std::optional<Point>()> local_;
  mutable Point lastSeen_{-9999, -9999};
};

}  // namespace nk::platform::gtk
