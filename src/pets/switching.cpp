// Installing pet packages and switching between installed pets.
#include "app/globals.h"
#include "app/log.h"
#include "app/nestkin.h"

namespace nk {

void Nestkin::switchTo(const Pet& chosen) {
  pet = chosen;
  defaults.set("pet", chosen.id);
  mood = "hello";
  moodSince = now();
  loadStage();
  panel->show();
  defaults.set("hidden", false);
  pinnedUntil = addSeconds(now(), 3.6);
  log("switched to " + chosen.name);
}

// Seam: installing packages is not built yet.
std::optional<std::string> Nestkin::installPet(const std::filesystem::path&) { return std::nullopt; }
void Nestkin::addPet() { log("add a pet: not available in this build"); }
void Nestkin::openPets() { platform.desktop().open(globals().userPetsDir.string()); }

}  // namespace nk
