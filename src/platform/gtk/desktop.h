#pragma once
// Desktop services: the clipboard, opening files, terminals, other applications' windows, dialogs.
#include <functional>

#include "platform/desktop.h"

namespace nk::platform::gtk {

class GtkDesktop final : public Desktop {
 public:
  // `ownWindow` gives the pet window's X11 id (0 while it has none).
  explicit GtkDesktop(std::function<unsigned long()> ownWindow) : ownWindow_(std::move(ownWindow)) {}
  void setClipboard(const std::string& text) override;
  std::string clipboard() const override;
  bool open(const std::string& path) override;
  bool openTerminal(const std::string& command) override;
  std::vector<std::string> terminalsLookedFor() const override;
  void showText(const std::string& title, const std::string& text) override;
  std::optional<AppRef> frontmostApp() const override;
  void activate(const AppRef& app) override;
  void activateSelf() override;
  std::optional<std::string> chooseFile(const FileChooser& chooser) override;
  void alert(const std::string& message, const std::string& informative) override;

 private:
  std::function<unsigned long()> ownWindow_;
};

}  // namespace nk::platform::gtk
