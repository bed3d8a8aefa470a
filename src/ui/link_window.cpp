// The helper settings window: choose the agent, install it, sign in, choose the folders, the
// three permissions and the test. Every change is written to the settings at once.
#include "ui/link_window.h"

#include "helper/secrets.h"

#include <algorithm>

#include "app/globals.h"
#include "base/log.h"
#include "helper/brains.h"
#include "stage/host_calls.h"

namespace nk {

namespace fs = std::filesystem;
using platform::LinkLabel;
using platform::LinkRow;
using platform::LinkRowKind;

std::string accountName(const Brain& brain) {
  if (brain.id == "gemini") return "Google";
  if (brain.id == "codex") return "ChatGPT";
  return "Claude";
}

std::string homeShortened(const fs::path& path, const fs::path& home) {
  // Only a whole leading part is the home folder: "/home/ann" must not shorten "/home/anna".
  std::string p = path.string();
  std::string h = home.string();
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (h.empty() || h == "/") return p;
  if (p == h) return "~";
  if (p.size() > h.size() && p.compare(0, h.size(), h) == 0 && p[h.size()] == '/') return "~" + p.substr(h.size());
  return p;
}

LinkTexts linkTexts(const Brain& brain, bool installed, const std::vector<fs::path>& folders, const fs::path& home) {
  LinkTexts t;
  t.linkStatus = installed ? "\u2713 " + brain.name + " is installed. Press Test it to check you're signed in."
                           : "Not linked yet: " + brain.name + " isn't installed on this computer.";
  t.needs = brain.needs;
  t.signIn = "In a terminal, type " + brain.cmd + " and press Enter, then sign in with your " + accountName(brain) +
             " account. When you see its prompt, you can close the terminal.";
  t.folders = "Folders: ";
  for (std::size_t i = 0; i < folders.size(); ++i) t.folders += (i ? ", " : "") + homeShortened(folders[i], home);
  t.folders += folderWarnings(folders, home);
  return t;
}

std::string folderWarnings(const std::vector<fs::path>& folders, const fs::path& home) {
  std::string out;
  for (const auto& folder : folders) {
    std::string shown = homeShortened(folder, home);
    fs::path f = folder.lexically_normal(), h = home.lexically_normal();
    std::string fs_ = f.string(), hs = h.string();
    if (fs_.size() > 1 && fs_.back() == '/') fs_.pop_back();
    if (hs.size() > 1 && hs.back() == '/') hs.pop_back();
    if (fs_ == hs || hs.rfind(fs_ + "/", 0) == 0) {
      out += "\nCareful: " + shown +
             " is your whole home folder. Passwords, keys, browser data and shell histories stay off limits, but a "
             "smaller folder is safer.";
      continue;
    }
    auto secrets = secretsWithin(folder, home);
    if (secrets.empty()) continue;
    std::string list;
    for (std::size_t i = 0; i < secrets.size() && i < 3; ++i) list += (i ? ", " : "") + ("~/" + secrets[i]);
    if (secrets.size() > 3) list += " and more";
    out += "\nCareful: " + shown + " holds private files (" + list +
           "). They stay off limits, but a folder without them is safer.";
  }
  return out;
}

void Nestkin::openLinkWindow() {
  if (!linkWindow) buildLinkWindow();
  refreshLinkWindow();
  linkWindow->present();
  auto self = weak();
  searchAI([self](const std::optional<std::string>&) {
    if (auto s = self.lock()) s->refreshLinkWindow();
  });
}

void Nestkin::buildLinkWindow() {
  const std::string name = pet() ? pet()->name : std::string("Nestkin");
  auto self = weak();
  // Controls hold the application object weakly and do nothing once it is gone.
  auto action = [self](void (Nestkin::*op)()) {
    return [self, op] {
      if (auto s = self.lock()) ((*s).*op)();
    };
  };
  auto toggle = [self](void (Nestkin::*op)(bool)) {
    return [self, op](bool on) {
      if (auto s = self.lock()) ((*s).*op)(on);
    };
  };
  auto label = [](LinkRowKind kind, std::string text, LinkLabel id = LinkLabel::None) {
    LinkRow r;
    r.kind = kind;
    r.text = std::move(text);
    r.label = id;
    return r;
  };
  auto check = [&](std::string title, bool on, void (Nestkin::*op)(bool)) {
    LinkRow r = label(LinkRowKind::Check, std::move(title));
    r.on = on;
    r.toggle = toggle(op);
    return r;
  };

  platform::LinkWindowSpec spec;
  spec.title = name + "'s helper settings";
  spec.width = 480;
  auto& rows = spec.rows;
  rows.push_back(label(LinkRowKind::Text, name + " can do tasks for you with your own AI account: answer questions, "
                                                 "look things up, and read, write and tidy files in the folders you choose."));
  rows.push_back(label(LinkRowKind::Head, "", LinkLabel::LinkStatus));
  rows.back().spaceAfter = 14;
  rows.push_back(label(LinkRowKind::Head, "1. Choose your AI"));
  LinkRow popUp = label(LinkRowKind::Choice, "");
  const Brain& chosen = brain();
  for (std::size_t i = 0; i < brains.size(); ++i) {
    popUp.choices.push_back(brains[i].name);
    if (brains[i].id == chosen.id) popUp.chosen = i;
  }
  popUp.choose = [self](const std::string& title) {
    if (auto s = self.lock()) s->pickBrain(title);
  };
  rows.push_back(std::move(popUp));
  rows.push_back(label(LinkRowKind::Body, "", LinkLabel::Needs));
  rows.push_back(label(LinkRowKind::Head, "2. Install it"));
  rows.push_back(label(LinkRowKind::Body, "Copy the install line, paste it into a terminal (Ctrl+Shift+V) and press Enter."));
  LinkRow install = label(LinkRowKind::Buttons, "");
  install.buttons = {{"Copy install line", action(&Nestkin::copyInstall)},
                     {"Open Terminal", action(&Nestkin::openTerminal)}};
  rows.push_back(std::move(install));
  rows.push_back(label(LinkRowKind::Head, "3. Sign in"));
  rows.push_back(label(LinkRowKind::Body, "", LinkLabel::SignIn));
  rows.push_back(label(LinkRowKind::Head, "4. Choose where " + name + " works"));
  rows.push_back(label(LinkRowKind::Body, "", LinkLabel::Folders));
  LinkRow where = label(LinkRowKind::Buttons, "");
  where.buttons = {{"Add a folder\u2026", action(&Nestkin::addFolder)},
                   {"Just Documents", action(&Nestkin::resetFolders)}};
  rows.push_back(std::move(where));
  rows.push_back(check("Make and change files in those folders", canEdit(), &Nestkin::toggleEdit));
  rows.push_back(check("Run commands on this computer (advanced)", canRun(), &Nestkin::toggleRun));
  rows.push_back(check("Always answer out loud (spoken questions always are)", talkOutLoud(), &Nestkin::toggleVoice));
  rows.push_back(check("Hands-free: ask what I hear after a short countdown, without waiting for Enter", handsFree(),
                       &Nestkin::toggleHandsFree));
  LinkRow test = label(LinkRowKind::Test, "", LinkLabel::TestResult);
  test.buttons = {{"Test it", action(&Nestkin::testLink)}};
  rows.push_back(std::move(test));
  spec.closed = action(&Nestkin::windowWillClose);

  linkWindow = platform.makeLinkWindow(std::move(spec));
}

void Nestkin::setLinkText(LinkLabel label, const std::string& text) {
  if (linkWindow) linkWindow->setText(label, text);
}

void Nestkin::refreshLinkWindow() {
  if (!linkWindow) return;
  auto t = linkTexts(brain(), aiBin.has_value(), folders(), globals().home);
  setLinkText(LinkLabel::LinkStatus, t.linkStatus);
  setLinkText(LinkLabel::Needs, t.needs);
  setLinkText(LinkLabel::SignIn, t.signIn);
  setLinkText(LinkLabel::Folders, t.folders);
}

void Nestkin::searchAI(std::function<void(const std::optional<std::string>&)> then) {
  std::uint64_t search = ++aiSearch;
  const Brain& b = brain();
  auto self = weak();
  platform::Loop& mainLoop = loop();
  inBackground([self, search, id = b.id, cmd = b.cmd, home = globals().home, then = std::move(then), &mainLoop] {
    auto found = findExecutable(cmd, home);
    mainLoop.post([self, search, id, found, then] {
      auto s = self.lock();
      if (!s) return;
      // A newer search, or another agent chosen meanwhile, makes this result stale.
      if (s->aiSearch == search && s->brain().id == id) s->aiBin = found;
      s->aiSearched = std::max(s->aiSearched, search);
      if (then) then(found);
    });
  });
}

void Nestkin::pickBrain(const std::string& title) {
  auto it = std::find_if(brains.begin(), brains.end(), [&](const Brain& b) { return b.name == title; });
  if (it == brains.end()) return;
  std::string id = it->id;
  defaults.set(key::brain, id);
  defaults.remove(key::session);
  // Until the search answers, a task must not start the previous agent with this one's command line.
  aiBin.reset();
  setLinkText(LinkLabel::TestResult, "");
  refreshLinkWindow();
  auto self = weak();
  searchAI([self, id](const std::optional<std::string>& found) {
    auto s = self.lock();
    if (!s) return;
    s->refreshLinkWindow();
    log("helper AI: " + id + " (" + logValue(found.value_or("not installed")) + ")");
  });
}

void Nestkin::copyInstall() {
  platform.desktop().setClipboard(brain().install);
  setLinkText(LinkLabel::TestResult, "Copied. Paste it into a terminal.");
}

void Nestkin::openTerminal() {
  if (platform.desktop().openTerminal("")) return;
  log("could not open a terminal");
  // Nothing opening at all would look like a broken button: say what was looked for.
  std::string names;
  auto looked = platform.desktop().terminalsLookedFor();
  for (std::size_t i = 0; i < looked.size(); ++i)
    names += (i == 0 ? "" : i + 1 == looked.size() ? " or " : ", ") + looked[i];
  std::string text = "I couldn't find a terminal to open. I looked for " + names +
                     ". Install one of them, or open the terminal you use and paste the install line there.";
  setLinkText(LinkLabel::TestResult, text);
  answerUntil = addSeconds(now(), 15.0);
  js(host::sayCall(text, 15000));
}

void Nestkin::addFolder() {
  if (!linkWindow) return;
  const std::string name = pet() ? pet()->name : std::string("Nestkin");
  platform::FolderChooser chooser;
  chooser.title = "Where should " + name + " work?";
  chooser.prompt = "Add";
  chooser.startIn = globals().home.string();
  auto chosen = linkWindow->chooseFolders(chooser);
  if (!chosen) return;

  // The implicit default (Documents) is replaced, not extended.
  std::vector<fs::path> list;
  if (defaults.get(key::folders) || defaults.get(key::workFolder)) list = folders();
  bool refused = false;
  for (const auto& c : *chosen) {
    fs::path p = fs::path(c).lexically_normal();
    if (p.has_filename() == false && p.string().size() > 1) p = p.parent_path();
    // The whole computer is never a work folder.
    if (p == "/") {
      refused = true;
      log("folder refused: /");
      continue;
    }
    if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
  }
  if (!list.empty()) setFolders(list);
  defaults.remove(key::session);
  refreshLinkWindow();
  if (refused) setLinkText(LinkLabel::TestResult, name + " can't work in the whole computer (/). Choose a smaller folder.");
}

void Nestkin::resetFolders() {
  defaults.remove(key::folders);
  defaults.remove(key::workFolder);
  defaults.remove(key::session);
  refreshLinkWindow();
}

void Nestkin::toggleEdit(bool on) { defaults.set(key::canEdit, on); }
void Nestkin::toggleRun(bool on) { defaults.set(key::canRun, on); }
void Nestkin::toggleVoice(bool on) { defaults.set(key::talkOutLoud, on); }
void Nestkin::toggleHandsFree(bool on) { defaults.set(key::handsFree, on); }

void Nestkin::windowWillClose() {
  // The window is still inside its own close handling: it goes once that is over.
  if (!linkWindow) return;
  std::shared_ptr<platform::LinkWindow> closing(std::move(linkWindow));
  loop().post([closing] {});
}

}  // namespace nk
