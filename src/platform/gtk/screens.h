#pragma once
// Monitors and the global pointer, converted to the program's bottom-left, y-up points.
#include <gdk/gdk.h>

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
  void setChangeHandler(std::function<void()> handler) override;
  std::optional<Rect> fullScreenWindow() const override;

 private:
  std::function<void()> changed_;
  std::vector<gulong> handlers_;
};

}  // namespace nk::platform::gtk
