// Installing pet packages and switching between installed pets.
#include <algorithm>

#include "app/files.h"
#include "app/globals.h"
#include "app/log.h"
#include "app/nestkin.h"
#include "app/text.h"
#include "pets/install.h"

namespace nk {

namespace fs = std::filesystem;

namespace {

// Removes its folder on every way out.
struct WorkFolder {
  fs::path path;
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

bool isPackage(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(dir / "pet.json", ec) && fs::exists(dir / "stage.js", ec);
}

}  // namespace

std::optional<std::string> Nestkin::installPet(const fs::path& from) {
  std::error_code ec;
  // Unpacked in the private runtime folder, where a killed run's leftovers are found again.
  WorkFolder work{globals().runtimeDir / ("add-" + newUuid())};
  fs::path root = from;
  std::string error;
  if (lowercased(from.extension().string()) == ".zip") {
    if (!makePrivateFolder(work.path) || !unpackZip(from, work.path, error)) {
      if (!error.empty()) log("add pet refused: " + logValue(error));
      return std::nullopt;
    }
    root = work.path;
  }

  std::vector<fs::path> candidates{root};
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().rfind("__", 0) != 0) candidates.push_back(it->path());
  }
  auto package = std::find_if(candidates.begin(), candidates.end(), isPackage);
  if (package == candidates.end()) return std::nullopt;

  auto text = readFile(*package / "pet.json", maxPetJson);
  auto json = text ? parseJson(*text) : std::nullopt;
  if (!json || !json->is_object()) return std::nullopt;
  auto name = json->find("name");
  auto id = json->find("id");
  if (name == json->end() || !name->is_string() || id == json->end() || !id->is_string() ||
      !validPetId(id->get<std::string>()))
    return std::nullopt;
  std::string petId = id->get<std::string>();

  // Copy beside the destination first, then swap it in, so a failed copy leaves the old pet whole.
  const fs::path& petsDir = globals().userPetsDir;
  makePrivateFolder(petsDir);
  fs::path staging = petsDir / (".adding-" + newUuid());
  fs::path dest = petsDir / petId;
  fs::path old = petsDir / (".replaced-" + newUuid());
  if (!copyPackage(*package, staging, error)) {
    fs::remove_all(staging, ec);
    log("add pet refused: " + logValue(error));
    return std::nullopt;
  }
  // Only a copy that loads may replace anything: links and special files were left out of it.
  if (!readPet(staging)) {
    fs::remove_all(staging, ec);
    log("add pet refused: the package does not load");
    return std::nullopt;
  }
  bool hadOld = fs::exists(fs::symlink_status(dest, ec));
  ec.clear();
  if (hadOld) fs::rename(dest, old, ec);
  if (!ec) fs::rename(staging, dest, ec);
  if (ec) {
    if (hadOld) fs::rename(old, dest, ec);
    fs::remove_all(staging, ec);
    return std::nullopt;
  }
  fs::remove_all(old, ec);
  log("added pet " + petId);
  return petId;
}

std::optional<std::string> Nestkin::adoptPet(const fs::path& from) {
  auto id = installPet(from);
  if (!id) return std::nullopt;
  pets = loadPets();
  auto it = std::find_if(pets.begin(), pets.end(), [&](const Pet& p) { return p.id == *id; });
  if (it != pets.end()) switchTo(*it);
  return id;
}

void Nestkin::addPet() {
  platform.desktop().activateSelf();
  platform::FileChooser chooser;
  chooser.title = "Add a pet";
  chooser.message =
      "Choose the pet Nestkin sent you: a .zip file, or the folder inside it. A pet package is a folder that holds "
      "pet.json and stage.js, or a .zip file of such a folder. For a folder, select it (or open it) and press Use "
      "This Folder.";
  chooser.prompt = "Add";
  chooser.extensions = {"zip"};
  auto chosen = platform.desktop().chooseFile(chooser);
  if (!chosen || chosen->empty()) return;
  if (adoptPet(*chosen)) return;
  platform.desktop().alert("That doesn't look like a Nestkin pet.",
                           "Choose the .zip file from your Nestkin email, or the folder inside it (it holds "
                           "pet.json and stage.js).");
}

void Nestkin::switchTo(const Pet& chosen) {
  pet = chosen;
  defaults.set("pet", chosen.id);
  mood = "hello";
  moodSince = now();
  loadStage();
  panel->show();
  defaults.set("hidden", false);
  pinnedUntil = addSeconds(now(), 3.6);
  log("switched to " + logValue(chosen.name));
}

void Nestkin::openPets() { openOrTell(globals().userPetsDir, "your pets folder"); }

}  // namespace nk
