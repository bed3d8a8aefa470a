#pragma once
// Desktop services: clipboard, opening files and folders, terminals, other applications, dialogs.
#include <optional>
#include <string>
#include <vector>

namespace nk::platform {

// Another application's window, as far as giving the keyboard back to it goes.
struct AppRef {
  unsigned long window = 0;
  bool isSelf = false;
  bool operator==(const AppRef&) const = default;
};

struct FileChooser {
  std::string title;
  std::string message;
  std::string prompt;
  bool files = true;
  bool folders = true;
  std::vector<std::string> extensions;  // allowed file endings, lower case, without the dot
  std::vector<std::string> alsoShown;   // file names shown besides them (to recognise a package folder)
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual void setClipboard(const std::string& text) = 0;
  virtual std::string clipboard() const = 0;
  // Opens a file or folder in the user's default application. False when it could not.
  virtual bool open(const std::string& path) = 0;
  // Opens a terminal window running `command` (or a plain shell when empty).
  virtual bool openTerminal(const std::string& command) = 0;
  // The terminal programs openTerminal tries, in its order (to tell a user who has none of them).
  virtual std::vector<std::string> terminalsLookedFor() const = 0;
  // A small window of its own showing a long text to read, scroll and copy.
  virtual void showText(const std::string& title, const std::string& text) = 0;
  virtual std::optional<AppRef> frontmostApp() const = 0;
  virtual void activate(const AppRef& app) = 0;
  virtual void activateSelf() = 0;
  // Modal; the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> chooseFile(const FileChooser& chooser) = 0;
  // Modal alert with one default button.
  virtual void alert(const std::string& message, const std::string& informative) = 0;
};

}  // namespace nk::platform
