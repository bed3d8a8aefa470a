// Noticing a stage page that stopped answering: a pet's script that never yields keeps the web
// process busy for good and the pet frozen, with nothing to see why.
#include <algorithm>

#include "app/globals.h"
#include "app/log.h"
#include "app/nestkin.h"

namespace nk {

namespace {
// A ping every few seconds costs the page next to nothing; per frame it would not be.
constexpr double pingInterval = 5.0;
// Long enough for a heavy first load on a slow machine.
constexpr double unresponsiveAfter = 20.0;
}  // namespace

void Nestkin::startWatchdog() {
  auto self = weak();
  watchdogTimer = platform::Timer(loop(), loop().every(pingInterval, [self] {
    if (auto s = self.lock()) s->watchdogTick();
  }));
}

void Nestkin::watchdogTick() {
  if (!web) return;
  if (pingSentAt) {
    if (secondsBetween(*pingSentAt, now()) >= unresponsiveAfter) stageUnresponsive();
    return;
  }
  pingSentAt = now();
  auto self = weak();
  web->ping([self, generation = pingGeneration] {
    auto s = self.lock();
    if (s && generation == s->pingGeneration) s->pingSentAt.reset();
  });
}

void Nestkin::stageUnresponsive() {
  log(pet->name + "'s stage stopped responding");
  // The built-in pet takes over for this run; the user's choice stays saved.
  const auto builtIn = globals().resources / "pets";
  auto fallback = std::find_if(pets.begin(), pets.end(), [&](const Pet& p) {
    return p.id == "pebble" && p.dir.parent_path() == builtIn;
  });
  if (fallback != pets.end()) pet = *fallback;
  ++pingGeneration;
  pingSentAt.reset();
  // The busy process cannot be asked to load anything: end it, and the crash handling loads
  // the stage again in a fresh one.
  web->terminateContent();
}

}  // namespace nk
