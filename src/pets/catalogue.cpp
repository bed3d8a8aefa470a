#include <algorithm>

#include "base/files.h"
#include "app/globals.h"
#include "base/text.h"
#include "pets/catalogue.h"
#include "pets/pet.h"
#include "pets/pet_text.h"

namespace nk {

namespace fs = std::filesystem;

std::string Pet::label(const std::string& mood) const {
  if (auto it = labels.find(mood); it != labels.end()) return it->second;
  return capitalized(mood);
}

std::optional<Pet> readPet(const fs::path& dir) {
  auto text = readFile(dir / "pet.json", maxPetJson);
  if (!text) return std::nullopt;
  auto json = parseJson(*text);
  if (!json || !json->is_object()) return std::nullopt;
  auto name = json->find("name");
  if (name == json->end() || !name->is_string()) return std::nullopt;
  std::error_code ec;
  // Only a regular file can be loaded: a FIFO would stall the stage.
  if (!fs::is_regular_file(dir / "stage.js", ec)) return std::nullopt;

  Pet pet;
  // Someone else's words: shown in menus and bubbles and given to the agent as the pet's name.
  pet.name = petText(name->get<std::string>());
  pet.dir = dir;
  if (auto moods = json->find("moods"); moods != json->end() && moods->is_array()) {
    bool allObjects = std::all_of(moods->begin(), moods->end(), [](const Json& e) { return e.is_object(); });
    if (allObjects) {
      for (const auto& e : *moods) {
        auto id = e.find("id");
        if (id == e.end() || !id->is_string()) continue;
        auto label = e.find("label");
        pet.labels[id->get<std::string>()] =
            petText(label != e.end() && label->is_string() ? label->get<std::string>() : id->get<std::string>());
      }
    }
  }
  auto id = json->find("id");
  pet.id = id != json->end() && id->is_string() ? id->get<std::string>() : dir.filename().string();
  if (auto options = json->find("options"); options != json->end() && options->is_object()) pet.options = *options;
  return pet;
}

std::vector<Pet> loadPets(const fs::path& builtInDir, const fs::path& userDir) {
  std::map<std::string, Pet> byId;
  std::vector<std::string> order;  // first-seen order, so equal names keep a stable order
  for (const auto& folder : {builtInDir, userDir}) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      auto pet = readPet(it->path());
      if (!pet) continue;
      if (!byId.count(pet->id)) order.push_back(pet->id);
      byId[pet->id] = std::move(*pet);
    }
  }
  std::vector<Pet> pets;
  for (const auto& id : order) pets.push_back(byId[id]);
  std::stable_sort(pets.begin(), pets.end(), [](const Pet& a, const Pet& b) {
    bool ap = a.id == "pebble", bp = b.id == "pebble";
    if (ap != bp) return ap;
    // UTF-8 byte order is code-point order.
    return nfc(a.name) < nfc(b.name);
  });
  return pets;
}

std::vector<Pet> loadPets() { return loadPets(globals().resources / "pets", globals().userPetsDir); }

void PetCatalogue::load() { pets_ = loadPets(folders_.builtIn, folders_.user); }

const Pet* PetCatalogue::find(const std::string& id) const {
  auto it = std::find_if(pets_.begin(), pets_.end(), [&](const Pet& p) { return p.id == id; });
  return it == pets_.end() ? nullptr : &*it;
}

std::optional<std::string> PetCatalogue::adopt(const fs::path& from, std::string* why) {
  auto id = install(from, why);
  if (id) load();
  return id;
}

}  // namespace nk
