#pragma once
// The helper settings window: the logic describes it as a plain list of rows, the backend builds
// and shows it. Only the labels named below change after it is built; a new window is built for
// every opening after a close.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nk::platform {

// The labels whose text is set after the window is built.
enum class LinkLabel { None, LinkStatus, Needs, SignIn, Folders, TestResult };

enum class LinkRowKind {
  Text,     // plain label, normal weight, 13 points
  Head,     // bold label, 13 points
  Body,     // secondary label, 12 points
  Choice,   // pop-up of `choices` with `chosen` selected
  Buttons,  // a row of push buttons
  Check,    // check box titled `text`
  Test,     // push buttons, then the test result label (secondary, narrower)
};

struct LinkButton {
  std::string title;
  std::function<void()> action;
};

struct LinkRow {
  LinkRowKind kind = LinkRowKind::Body;
  std::string text;
  LinkLabel label = LinkLabel::None;  // set: the label can be rewritten later (Test: its result label)
  double spaceAfter = 8;              // points to the next row
  std::vector<std::string> choices;
  std::size_t chosen = 0;
  std::function<void(const std::string&)> choose;  // with the chosen title
  std::vector<LinkButton> buttons;
  bool on = false;
  std::function<void(bool)> toggle;  // with the new state
};

struct LinkWindowSpec {
  std::string title;
  double width = 480;  // points; the height follows the content
  std::vector<LinkRow> rows;
  // The user closed the window. Called once; the window object may be destroyed from here on,
  // but not within this call.
  std::function<void()> closed;
};

struct FolderChooser {
  std::string title;
  std::string prompt;   // the accepting button
  std::string startIn;  // folder shown first
};

class LinkWindow {
 public:
  virtual ~LinkWindow() = default;
  virtual void setText(LinkLabel label, const std::string& text) = 0;
  // Centres the window on the screen, brings it to the front and gives it the keyboard.
  virtual void present() = 0;
  // Modal folder chooser over the window; several folders may be chosen and new ones made.
  // Nothing when cancelled.
  virtual std::optional<std::vector<std::string>> chooseFolders(const FolderChooser& chooser) = 0;
};

}  // namespace nk::platform
