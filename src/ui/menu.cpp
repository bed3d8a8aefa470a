// The status menu: rebuilt from the current state before every opening, and its own commands.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/globals.h"
#include "base/log.h"
#include "app/nestkin.h"
#include "follow/agents.h"
#include "stage/host_calls.h"
#include "ui/login_item.h"

namespace nk {

using platform::MenuItem;
namespace fs = std::filesystem;

namespace {

// Makes the status menu's rows from the program's state and runs the commands behind them. The
// platform is given a function that calls menuItems, so titles, check marks and optional rows are
// worked out anew for every request. A row's action calls back into the application, mostly
// through a member function, with the row's value where it stands for a choice. Keyboard shortcuts
// go through the same rows, so they reach the same actions. The commands check their preconditions
// again, since the state may have changed after the menu was built.
MenuItem separator() {
  MenuItem m;
  m.separator = true;
  return m;
}

MenuItem info(std::string title) {
  MenuItem m;
  m.title = std::move(title);
  m.enabled = false;
  return m;
}

}  // namespace

// Once the application object is gone, the platform gets an empty menu.
void Nestkin::buildMenu() {
  auto self = weak();
  platform.statusMenu().install([self] {
    auto s = self.lock();
    return s ? s->menuItems() : std::vector<MenuItem>{};
  });
}

std::vector<MenuItem> Nestkin::menuItems() {
  auto self = weak();
  // Every action holds the application object weakly and does nothing once it is gone.
  auto command = [self](std::string title, void (Nestkin::*op)()) {
    MenuItem m;
    m.title = std::move(title);
    m.action = [self, op] {
      if (auto s = self.lock()) ((*s).*op)();
    };
    return m;
  };
  // A row that stands for one value out of several. The value is copied into the action, so it
  // outlives the list it was read from.
  auto choice = [self](std::string title, std::string value, bool checked, void (Nestkin::*op)(const std::string&)) {
    MenuItem m;
    m.title = std::move(title);
    m.representedObject = value;
    m.checked = checked;
    m.action = [self, op, value] {
      if (auto s = self.lock()) ((*s).*op)(value);
    };
    return m;
  };

  std::vector<MenuItem> items;
  // Without a pet the menu still offers following, adding a pet, the pets folder and quitting.
  if (pet()) {
    const std::string& name = pet()->name;
    items.push_back(info(name + " \u00b7 " + pet()->label(behaviour.mood())));
    items.push_back(command("Ask " + name + " to do something\u2026", &Nestkin::openChat));
    if (helper.asking()) items.push_back(command("Stop what " + name + "'s doing", &Nestkin::stopTask));
    // The same command under two titles: it reads as linking until the agent's program has been
    // found.
    items.push_back(command(brains.bin() ? "Helper settings\u2026" : "Link to your AI\u2026", &Nestkin::openLinkWindow));
    items.push_back(command("What " + name + " remembers\u2026", &Nestkin::openMemories));
    // With an error code the file check does not throw; a file that cannot be examined counts as
    // absent, and the row then depends on the stored session alone.
    std::error_code ec;
    if (defaults.get(key::session) || std::filesystem::exists(memory.recentFile(), ec)) {
      items.push_back(command("Start a new conversation", &Nestkin::newConversation));
    }
    // Three cases: a key with a label is named, a desktop that offers no talk key gets the hint
    // about the button, and a key that is offered but has no label adds no row.
    if (!voice.keyLabel().empty()) items.push_back(info("Hold " + voice.keyLabel() + " to talk to " + name));
    else if (!platform.talkKey().offered()) items.push_back(info("No talk key on this desktop: use the microphone button"));
    items.push_back(separator());

    bool shown = window.panel() && window.panel()->visible();
    items.push_back(command((shown ? "Hide " : "Show ") + name, &Nestkin::toggleShown));

    MenuItem switchPet;
    switchPet.title = "Switch pet";
    for (const Pet& p : pets) switchPet.submenu.push_back(choice(p.name, p.id, p.id == pet()->id, &Nestkin::pickPet));
    items.push_back(std::move(switchPet));

    MenuItem playMood;
    playMood.title = "Play a mood";
    // The pet's own word for the mood is shown, while the action and the check mark work with the
    // mood's id.
    for (const std::string& m : moodIds) playMood.submenu.push_back(choice(pet()->label(m), m, m == behaviour.mood(), &Nestkin::pickMood));
    items.push_back(std::move(playMood));

    MenuItem sizeMenu;
    sizeMenu.title = "Size";
    std::string current = sizeName();
    for (const SizeRow& row : sizes) {
      sizeMenu.submenu.push_back(choice(row.name, row.name, row.name == current, &Nestkin::pickSize));
    }
    items.push_back(std::move(sizeMenu));
    // Read from the autostart file on every opening: whatever put it there or took it away.
    MenuItem login = command("Start at Login", &Nestkin::toggleStartAtLogin);
    login.checked = startsAtLogin(autostartFile());
    items.push_back(std::move(login));
    MenuItem fullScreen = command("Hide During Full Screen", &Nestkin::toggleHideDuringFullScreen);
    fullScreen.checked = hideDuringFullScreen();
    items.push_back(std::move(fullScreen));
    items.push_back(separator());
  }

  MenuItem follow = command("Follow along with Claude Code", &Nestkin::toggleClaude);
  follow.checked = reactToClaude();
  items.push_back(std::move(follow));
  // The live sessions of the followed agents, the most urgent first; choosing one brings its
  // terminal forward where the desktop allows it.
  for (const Session& session : follower.sessions().live()) {
    MenuItem m;
    m.title = sessionLine(session);
    // Keeps the agent and session id by value rather than the session itself, which may have ended
    // by the time the row is chosen; raiseSession gets the two to look it up by.
    m.action = [self, agent = session.agent, id = session.id] {
      if (auto s = self.lock()) s->follower.raiseSession(agent, id);
    };
    items.push_back(std::move(m));
  }
  // Claude Code's row always (its plugin ships with the pet); the others' when they are installed.
  const char* path = std::getenv("PATH");
  for (const FollowedAgent& agent : followedAgents()) {
    // An unset PATH is passed as an empty string, since a null pointer must not be turned into a
    // string.
    if (agent.id != "claude" && !agentInstalled(agent, globals().home, path ? path : "")) continue;
    MenuItem m;
    m.title = "Copy " + agent.name + " setup commands";
    m.action = [self, id = agent.id] {
      if (auto s = self.lock()) s->follower.copySetup(id);
    };
    items.push_back(std::move(m));
  }
  items.push_back(separator());
  items.push_back(command("Add a pet\u2026", &Nestkin::addPet));
  items.push_back(command("Open my pets folder", &Nestkin::openPets));
  items.push_back(separator());
  MenuItem quitItem = command("Quit Nestkin", &Nestkin::quit);
  quitItem.keyEquivalent = "q";
  items.push_back(std::move(quitItem));
  return items;
}

void Nestkin::menuShortcut(char key) {
  // The menu is rebuilt as for an opening, so a shortcut does what its item would do now.
  std::function<void(const std::vector<MenuItem>&)> find;
  std::function<void()> action;
  // Searches depth first, submenus included, and refers to itself by reference, so it must not
  // outlive this call. Disabled rows and rows without an action are passed over; a row without a
  // shortcut has an empty string, which never equals a single character.
  find = [&](const std::vector<MenuItem>& items) {
    for (const auto& item : items) {
      // The first match wins; the check also ends the loops of the outer levels after a match in a
      // submenu.
      if (action) return;
      if (item.enabled && item.action && item.keyEquivalent == std::string(1, key)) action = item.action;
      find(item.submenu);
    }
  };
  find(menuItems());
  // Runs after the search is over: the action was copied out, because the list it came from is
  // gone by now.
  if (action) action();
}

void Nestkin::toggleShown() { window.toggleShown(); }

void Nestkin::showFromOtherStart() {
  if (!window.panel()) return;
  window.showAgain();
  log("started again: pet shown");
}

// The window is opened first, so there is a place for the test's result to appear.
void Nestkin::linkFromOtherStart() {
  log("started again: testing the link");
  openLinkWindow();
  testLink();
}

// The id may come from a menu built earlier, so a pet no longer in the catalogue is ignored.
void Nestkin::pickPet(const std::string& id) {
  auto it = std::find_if(pets.begin(), pets.end(), [&](const Pet& p) { return p.id == id; });
  if (it == pets.end()) return;
  Pet chosen = *it;  // switching may rebuild the catalogue
  switchTo(chosen);
}

// Unknown moods are ignored. A hidden pet is shown first, as the mood could not be seen otherwise;
// moods listed in roaming are played with 10.0, the others with 8.0.
void Nestkin::pickMood(const std::string& chosen) {
  if (std::find(moodIds.begin(), moodIds.end(), chosen) == moodIds.end()) return;
  if (window.panel()) window.panel()->show();
  behaviour.play(chosen, roaming.count(chosen) ? 10.0 : 8.0);
}

void Nestkin::pickSize(const std::string& name) {
  if (!window.panel()) return;
  setSize(name);
}

// The new state is the opposite of what the file says now, not of the check mark in the menu,
// which may be out of date.
void Nestkin::toggleStartAtLogin() {
  fs::path file = autostartFile();
  bool on = !startsAtLogin(file);
  std::error_code ec;
  // The program as it lies on disk now, so the entry starts this very copy.
  fs::path program = fs::canonical("/proc/self/exe", ec);
  // If the program's path cannot be resolved, the entry gets the bare name, which a session
  // manager looks up in PATH. When switching off, the program is not used at all.
  if (ec) program = "nestkin";
  if (!setStartAtLogin(file, on, program)) log("start at login: cannot change " + file.string());
}

// The keyboard is taken before the page is told to open the ask box, so typing can go there from
// the start.
void Nestkin::openChat() {
  if (!window.panel()) return;
  window.takeKeyboard();
  js(host::chatCall(true));
}

// Only returns the keyboard; unlike openChat, it sends the page nothing.
void Nestkin::closeChat() {
  window.giveBackKeyboard();
}

}  // namespace nk
