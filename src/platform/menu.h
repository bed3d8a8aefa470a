#pragma once
// The status menu: the logic builds a plain model, the backend shows it in the tray and as a pop-up.
#include <functional>
#include <string>
#include <vector>

namespace nk::platform {

struct MenuItem {
  std::string title;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  std::string keyEquivalent;
  std::string representedObject;
  std::function<void()> action;  // empty: no action
  std::vector<MenuItem> submenu;
};

class StatusMenu {
 public:
  virtual ~StatusMenu() = default;
  // Creates the tray item; `build` is called to rebuild the menu just before every opening.
  virtual void install(std::function<std::vector<MenuItem>()> build) = 0;
  // Pops the (freshly rebuilt) menu up at the pointer.
  virtual void popUpAtPointer() = 0;
  // Whether something on the desktop shows tray items; without it the menu is reached only from
  // the pet itself.
  virtual bool hasHost() const = 0;
};

}  // namespace nk::platform
