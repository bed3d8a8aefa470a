#pragma once
// The status menu: an AppIndicator tray item with a GtkMenu built from the program's menu model,
// and the same menu popped up at the pointer.
#include <gtk/gtk.h>

#include <filesystem>

#include "platform/gtk/input.h"
#include "platform/menu.h"

namespace nk::platform::gtk {

class GtkStatusMenu final : public StatusMenu {
 public:
  // `icons`: the folder of the tray's icon.
  GtkStatusMenu(const RecentInput& input, std::filesystem::path icons);
  ~GtkStatusMenu() override;
  GtkStatusMenu(const GtkStatusMenu&) = delete;
  GtkStatusMenu& operator=(const GtkStatusMenu&) = delete;

  void install(std::function<std::vector<MenuItem>()> build) override;
  void popUpAtPointer() override;
  bool hasHost() const override;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace nk::platform::gtk
