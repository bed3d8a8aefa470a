// Adding a pet from the menu and switching between installed pets: the catalogue's changes
// carried to the settings, the mood and the stage.
#include "app/globals.h"
#include "base/log.h"
#include "app/nestkin.h"

namespace nk {

namespace fs = std::filesystem;

std::optional<std::string> Nestkin::adoptPet(const fs::path& from, std::string* why) {
  auto id = pets.adopt(from, why);
  if (!id) return std::nullopt;
  if (const Pet* adopted = pets.find(*id)) switchTo(*adopted);
  return id;
}

void Nestkin::addPet() {
  platform.desktop().activateSelf();
  platform::FileChooser chooser;
  chooser.title = "Add a pet";
  chooser.message =
      "Choose a pet package: a .zip file, or a folder that holds pet.json and stage.js. For a folder, select it "
      "(or open it) and press Use This Folder.";
  chooser.prompt = "Add";
  chooser.extensions = {"zip"};
  chooser.alsoShown = {"pet.json", "stage.js"};
  auto chosen = platform.desktop().chooseFile(chooser);
  if (!chosen || chosen->empty()) return;
  fs::path from = *chosen;
  // One of the package's own files stands for its folder.
  if (from.filename() == "pet.json" || from.filename() == "stage.js") from = from.parent_path();
  std::string why;
  if (adoptPet(from, &why)) return;
  log("add pet refused: " + logValue(why));
  platform.desktop().alert("That doesn't look like a Nestkin pet.", why);
}

void Nestkin::switchTo(const Pet& chosen) {
  pets.choose(chosen);
  defaults.set(key::pet, chosen.id);
  behaviour.showing("hello", now());
  loadStage();
  window.panel()->show();
  defaults.set(key::hidden, false);
  behaviour.pinFor(3.6);
  log("switched to " + logValue(chosen.name));
}

void Nestkin::openPets() { openOrTell(globals().userPetsDir, "your pets folder"); }

}  // namespace nk
