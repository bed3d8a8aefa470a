#pragma once
// The helper settings window: choose the agent, install it, sign in, choose the folders, the
// permissions, and the link test. Its texts that follow the state are a pure function, so that
// they can be checked for every agent without a window.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "helper/brains.h"
#include "helper/link_test.h"
#include "helper/places.h"
#include "platform/backend.h"
#include "platform/link_window.h"

namespace nk {

struct LinkTexts {
  std::string linkStatus;
  std::string needs;
  std::string signIn;
  std::string folders;
};

// The account a person signs in with for this agent: "Google", "ChatGPT" or "Claude".
std::string accountName(const Brain& brain);
// A path for people: the home folder (as a whole leading part) written as "~".
std::string homeShortened(const std::filesystem::path& path, const std::filesystem::path& home);
// Plain-word warnings (each on a line of its own, after a LF) for folders that are the home folder
// or hold the user's secrets; empty when there is nothing to warn of.
std::string folderWarnings(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& home);
LinkTexts linkTexts(const Brain& brain, bool installed, const std::vector<std::filesystem::path>& folders,
                    const std::filesystem::path& home);

// What the window asks of the rest of the program.
struct LinkSettingsNeeds {
  std::function<std::string()> petName;
  // A bubble above the pet, held for a while (`text` also stands in the window).
  std::function<void(const std::string& text)> say;
  // The link test worked: the agent's greeting, as a happy reply.
  std::function<void(const std::string& answer)> linked;
};

class LinkSettings {
 public:
  // The home folder is where the folder chooser starts and what paths are shortened by.
  LinkSettings(platform::Backend& platform, const HelperPlaces& places, Settings& settings, Brains& brains,
               LinkSettingsNeeds needs);
  LinkSettings(const LinkSettings&) = delete;
  LinkSettings& operator=(const LinkSettings&) = delete;

  // Builds the window when it is not open, fills in its texts, brings it forward and looks for
  // the chosen agent again.
  void open();
  // Tests the link to the chosen agent (looking for it first when it was not found yet); the
  // verdict stands in the window.
  void testLink();
  platform::LinkWindow* window() const { return window_.get(); }
  LinkTest& linkTest() { return test_; }
  const LinkTest& linkTest() const { return test_; }

 private:
  void build();
  void refresh();
  void setText(platform::LinkLabel label, const std::string& text);
  void run(const std::string& bin);
  void verdict(const LinkVerdict& verdict);
  void pickBrain(const std::string& title);
  void copyInstall();
  void openTerminal();
  void addFolder();
  void resetFolders();
  void closed();

  platform::Backend& platform_;
  Settings& settings_;
  Brains& brains_;
  std::filesystem::path home_;
  LinkSettingsNeeds needs_;
  LinkTest test_;
  std::unique_ptr<platform::LinkWindow> window_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // what the controls and searches reach
};

}  // namespace nk
