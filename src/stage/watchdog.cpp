// Noticing a stage page that stopped answering: a pet's script that never yields keeps the web
// process busy for good and the pet frozen, with nothing to see why.
#include <algorithm>

#include "app/globals.h"
#include "base/log.h"
#include "app/nestkin.h"
#include "stage/host_calls.h"
#include "stage/page.h"
#include "stage/stand_in.h"

namespace nk {

namespace {
// A ping every few seconds costs the page next to nothing; per frame it would not be.
constexpr double pingInterval = 5.0;
// Long enough for a heavy first load on a slow machine.
constexpr double unresponsiveAfter = 20.0;
}  // namespace

namespace stage {

void Page::startWatchdog() {
  watchdog_ = platform::Timer(loop_, loop_.every(pingInterval, [this] { watchdogTick(); }));
}

void Page::watchdogTick() {
  if (!web_) return;
  if (pings_->sentAt) {
    if (secondsBetween(*pings_->sentAt, loop_.now()) >= unresponsiveAfter && unresponsive_) unresponsive_();
    return;
  }
  pings_->sentAt = loop_.now();
  web_->ping([pings = std::weak_ptr<Pings>(pings_), generation = pings_->generation] {
    auto p = pings.lock();
    if (p && generation == p->generation) p->sentAt.reset();
  });
}

void Page::forgetPings() {
  ++pings_->generation;
  pings_->sentAt.reset();
}

}  // namespace stage

void Nestkin::stageUnresponsive() {
  log(pet()->name + "'s stage stopped responding");
  stage::standInFor(*this, pet()->name, true);
}

namespace stage {

void petStopped(Nestkin& n) {
  log(n.pet()->name + "'s stage was stopped: it sent too much");
  standInFor(n, n.pet()->name, false);
}

void standInFor(Nestkin& n, std::string misbehaved, bool frozen) {
  // A copy: the name given is often the current pet's, which is about to change.
  const auto builtIn = globals().resources / "pets";
  auto fallback = std::find_if(n.pets.begin(), n.pets.end(), [&](const Pet& p) {
    return p.id == "pebble" && p.dir.parent_path() == builtIn;
  });
  bool replaced = fallback != n.pets.end() && n.pet()->dir != fallback->dir;
  if (replaced) n.pets.choose(*fallback);
  n.page.forgetPings();
  std::string note;
  if (replaced) {
    note = misbehaved + " got carried away, so I stopped it. " + n.pet()->name + " is here instead for now.";
    // A busy process cannot be asked to load anything: it is ended, and the crash handling loads
    // the stage again in a fresh one (at once, so the note waits for that page).
    if (frozen) n.page.web()->terminateContent();
    else n.loadStage();
  } else if (frozen) {
    note = misbehaved + " got stuck, so I started it again.";
    n.page.web()->terminateContent();
  } else {
    // The same pet again would do the same again: the page goes on without it.
    note = misbehaved + " got carried away, so I stopped it.";
  }
  n.js(host::sayCall(note, 8000));
}

}  // namespace stage
}  // namespace nk
