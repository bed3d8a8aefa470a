// The helper settings window: choose the agent, install it, sign in, choose the folders, the
// three permissions and the test. Every change is written to the settings at once.
#include "ui/link_window.h"

#include "helper/secrets.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "helper/work_folders.h"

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

LinkSettings::LinkSettings(platform::Backend& platform, const HelperPlaces& places, Settings& settings, Brains& brains,
                           LinkSettingsNeeds needs)
    : platform_(platform),
      settings_(settings),
      brains_(brains),
      home_(places.home),
      needs_(std::move(needs)),
      test_(platform.loop(), platform.processes(), places.home, places.runtimeDir) {}

void LinkSettings::open() {
  if (!window_) build();
  refresh();
  window_->present();
  std::weak_ptr<int> alive = alive_;
  brains_.search([this, alive](const std::optional<std::string>&) {
    if (!alive.expired()) refresh();
  });
}

void LinkSettings::build() {
  const std::string name = needs_.petName();
  std::weak_ptr<int> alive = alive_;
  // Controls hold the settings object weakly and do nothing once it is gone.
  auto action = [this, alive](void (LinkSettings::*op)()) {
    return [this, alive, op] {
      if (!alive.expired()) (this->*op)();
    };
  };
  auto setting = [this, alive](const Key<bool>& key) {
    return [this, alive, &key](bool on) {
      if (!alive.expired()) settings_.set(key, on);
    };
  };
  auto label = [](LinkRowKind kind, std::string text, LinkLabel id = LinkLabel::None) {
    LinkRow r;
    r.kind = kind;
    r.text = std::move(text);
    r.label = id;
    return r;
  };
  auto check = [&](std::string title, const Key<bool>& key) {
    LinkRow r = label(LinkRowKind::Check, std::move(title));
    r.on = settings_.get(key);
    r.toggle = setting(key);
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
  const Brain& chosen = brains_.chosen();
  const auto& brains = brains_.all();
  for (std::size_t i = 0; i < brains.size(); ++i) {
    popUp.choices.push_back(brains[i].name);
    if (brains[i].id == chosen.id) popUp.chosen = i;
  }
  popUp.choose = [this, alive](const std::string& title) {
    if (!alive.expired()) pickBrain(title);
  };
  rows.push_back(std::move(popUp));
  rows.push_back(label(LinkRowKind::Body, "", LinkLabel::Needs));
  rows.push_back(label(LinkRowKind::Head, "2. Install it"));
  rows.push_back(label(LinkRowKind::Body, "Copy the install line, paste it into a terminal (Ctrl+Shift+V) and press Enter."));
  LinkRow install = label(LinkRowKind::Buttons, "");
  install.buttons = {{"Copy install line", action(&LinkSettings::copyInstall)},
                     {"Open Terminal", action(&LinkSettings::openTerminal)}};
  rows.push_back(std::move(install));
  rows.push_back(label(LinkRowKind::Head, "3. Sign in"));
  rows.push_back(label(LinkRowKind::Body, "", LinkLabel::SignIn));
  rows.push_back(label(LinkRowKind::Head, "4. Choose where " + name + " works"));
  rows.push_back(label(LinkRowKind::Body, "", LinkLabel::Folders));
  LinkRow where = label(LinkRowKind::Buttons, "");
  where.buttons = {{"Add a folder\u2026", action(&LinkSettings::addFolder)},
                   {"Just Documents", action(&LinkSettings::resetFolders)}};
  rows.push_back(std::move(where));
  rows.push_back(check("Make and change files in those folders", key::canEdit));
  rows.push_back(check("Run commands on this computer (advanced)", key::canRun));
  rows.push_back(check("Always answer out loud (spoken questions always are)", key::talkOutLoud));
  rows.push_back(check("Hands-free: ask what I hear after a short countdown, without waiting for Enter", key::handsFree));
  LinkRow test = label(LinkRowKind::Test, "", LinkLabel::TestResult);
  test.buttons = {{"Test it", action(&LinkSettings::testLink)}};
  rows.push_back(std::move(test));
  spec.closed = action(&LinkSettings::closed);

  window_ = platform_.makeLinkWindow(std::move(spec));
}

void LinkSettings::setText(LinkLabel label, const std::string& text) {
  if (window_) window_->setText(label, text);
}

void LinkSettings::refresh() {
  if (!window_) return;
  auto t = linkTexts(brains_.chosen(), brains_.bin().has_value(), workFolders(settings_, home_), home_);
  setText(LinkLabel::LinkStatus, t.linkStatus);
  setText(LinkLabel::Needs, t.needs);
  setText(LinkLabel::SignIn, t.signIn);
  setText(LinkLabel::Folders, t.folders);
}

void LinkSettings::testLink() {
  Brain b = brains_.chosen();
  if (brains_.bin()) {
    run(*brains_.bin());
    return;
  }
  // Looking for it may take a login shell's time: never on the main thread.
  std::weak_ptr<int> alive = alive_;
  brains_.search([this, alive, b](const std::optional<std::string>& found) {
    if (alive.expired() || brains_.chosen().id != b.id) return;  // another agent was chosen meanwhile
    if (!found) {
      setText(LinkLabel::TestResult, b.name + " isn't installed yet (step 2).");
      return;
    }
    run(*found);
  });
}

void LinkSettings::run(const std::string& bin) {
  const Brain& b = brains_.chosen();
  brains_.setBin(bin);
  refresh();
  setText(LinkLabel::TestResult, "Asking " + b.name + "\u2026");
  std::weak_ptr<int> alive = alive_;
  test_.run(b, bin, needs_.petName(), [this, alive](const LinkVerdict& v) {
    if (!alive.expired()) verdict(v);
  });
}

void LinkSettings::verdict(const LinkVerdict& v) {
  switch (v.outcome) {
    case LinkVerdict::Outcome::Linked:
      setText(LinkLabel::TestResult, "\u2713 Linked! Try the talk button.");
      setText(LinkLabel::LinkStatus, "\u2713 Linked to your " + v.brain.name + ".");
      needs_.linked(v.answer);
      log("link test ok (" + v.brain.id + ")");
      return;
    case LinkVerdict::Outcome::NotSignedIn:
      setText(LinkLabel::TestResult, "Not signed in yet (step 3).");
      return;
    case LinkVerdict::Outcome::Failed:
      setText(LinkLabel::TestResult,
              "That didn't work. Open a terminal, type " + v.brain.cmd + ", and check it starts.");
      log("link test failed (" + v.brain.id + "): " + logValue(lastCharacters(v.errText, 300)));
      return;
  }
}

void LinkSettings::pickBrain(const std::string& title) {
  const Brain* picked = brains_.named(title);
  if (!picked) return;
  std::string id = picked->id;
  settings_.set(key::brain, id);
  settings_.remove(key::session);
  // Until the search answers, a task must not start the previous agent with this one's command line.
  brains_.setBin(std::nullopt);
  setText(LinkLabel::TestResult, "");
  refresh();
  std::weak_ptr<int> alive = alive_;
  brains_.search([this, alive, id](const std::optional<std::string>& found) {
    if (alive.expired()) return;
    refresh();
    log("helper AI: " + id + " (" + logValue(found.value_or("not installed")) + ")");
  });
}

void LinkSettings::copyInstall() {
  platform_.desktop().setClipboard(brains_.chosen().install);
  setText(LinkLabel::TestResult, "Copied. Paste it into a terminal.");
}

void LinkSettings::openTerminal() {
  if (platform_.desktop().openTerminal("")) return;
  log("could not open a terminal");
  // Nothing opening at all would look like a broken button: say what was looked for.
  std::string names;
  auto looked = platform_.desktop().terminalsLookedFor();
  for (std::size_t i = 0; i < looked.size(); ++i)
    names += (i == 0 ? "" : i + 1 == looked.size() ? " or " : ", ") + looked[i];
  std::string text = "I couldn't find a terminal to open. I looked for " + names +
                     ". Install one of them, or open the terminal you use and paste the install line there.";
  setText(LinkLabel::TestResult, text);
  needs_.say(text);
}

void LinkSettings::addFolder() {
  if (!window_) return;
  const std::string name = needs_.petName();
  platform::FolderChooser chooser;
  chooser.title = "Where should " + name + " work?";
  chooser.prompt = "Add";
  chooser.startIn = home_.string();
  auto chosen = window_->chooseFolders(chooser);
  if (!chosen) return;

  // The implicit default (Documents) is replaced, not extended.
  std::vector<fs::path> list;
  if (settings_.get(key::folders) || settings_.get(key::workFolder)) list = workFolders(settings_, home_);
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
  if (!list.empty()) setWorkFolders(settings_, list);
  settings_.remove(key::session);
  refresh();
  if (refused) setText(LinkLabel::TestResult, name + " can't work in the whole computer (/). Choose a smaller folder.");
}

void LinkSettings::resetFolders() {
  settings_.remove(key::folders);
  settings_.remove(key::workFolder);
  settings_.remove(key::session);
  refresh();
}

void LinkSettings::closed() {
  // The window is still inside its own close handling: it goes once that is over.
  if (!window_) return;
  std::shared_ptr<platform::LinkWindow> closing(std::move(window_));
  platform_.loop().post([closing] {});
}

}  // namespace nk
