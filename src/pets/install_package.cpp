// Taking a pet package in: unpacked or copied privately, checked, and swapped into the user's pets
// folder only once the copy loads.
#include <algorithm>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "pets/catalogue.h"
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

std::optional<std::string> PetCatalogue::install(const fs::path& from, std::string* why) const {
  std::string ignored;
  std::string& reason = why ? *why : ignored;
  reason.clear();
  const std::string chosenName = from.filename().string();
  std::error_code ec;
  // Unpacked in the private runtime folder, where a killed run's leftovers are found again.
  WorkFolder work{folders_.work / ("add-" + newUuid())};
  fs::path root = from;
  std::string error;
  if (lowercased(from.extension().string()) == ".zip") {
    if (!makePrivateFolder(work.path) || !unpackZip(from, work.path, error)) {
      if (!error.empty()) log("add pet refused: " + logValue(error));
      reason = chosenName + " could not be unpacked" + (error.empty() ? "." : ": " + error + ".") +
               " A pet package is a plain .zip file of a folder with pet.json and stage.js, under 64 MB, with no "
               "links in it.";
      return std::nullopt;
    }
    root = work.path;
  }

  std::vector<fs::path> candidates{root};
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().rfind("__", 0) != 0) candidates.push_back(it->path());
  }
  auto package = std::find_if(candidates.begin(), candidates.end(), isPackage);
  if (package == candidates.end()) {
    // Name the half of a package that is there, if any.
    for (const auto& c : candidates) {
      bool json = fs::exists(c / "pet.json", ec), stage = fs::exists(c / "stage.js", ec);
      if (json != stage) {
        reason = (json ? "pet.json" : "stage.js") + std::string(" is there, but ") + (json ? "stage.js" : "pet.json") +
                 " is missing beside it. A pet package needs both files in the same folder.";
        return std::nullopt;
      }
    }
    reason = "Neither " + chosenName +
             " nor a folder directly inside it holds pet.json and stage.js. Choose the package folder itself, "
             "the folder just above it, or a .zip file of it.";
    return std::nullopt;
  }

  auto text = readFile(*package / "pet.json", maxPetJson);
  auto json = text ? parseJson(*text) : std::nullopt;
  if (!text) {
    reason = "pet.json could not be read (it must be a plain file under " + std::to_string(maxPetJson >> 10) +
             " KB).";
    return std::nullopt;
  }
  if (!json || !json->is_object()) {
    reason = "pet.json is not a JSON object: it must start with { and hold at least \"id\" and \"name\".";
    return std::nullopt;
  }
  auto name = json->find("name");
  auto id = json->find("id");
  if (name == json->end() || !name->is_string()) {
    reason = "pet.json has no \"name\" text: add the pet's name, as in \"name\": \"Biscuit\".";
    return std::nullopt;
  }
  if (id == json->end() || !id->is_string() || !validPetId(id->get<std::string>())) {
    reason = "In pet.json, \"id\" must be 1 to 40 lower-case letters, digits or hyphens, as in "
             "\"id\": \"biscuit-2\"";
    reason += id == json->end() || !id->is_string() ? "; it is missing." : "; it is " + jsonText(*id) + ".";
    return std::nullopt;
  }
  std::string petId = id->get<std::string>();

  // Copy beside the destination first, then swap it in, so a failed copy leaves the old pet whole.
  const fs::path& petsDir = folders_.user;
  makePrivateFolder(petsDir);
  fs::path staging = petsDir / (".adding-" + newUuid());
  fs::path dest = petsDir / petId;
  fs::path old = petsDir / (".replaced-" + newUuid());
  if (!copyPackage(*package, staging, error)) {
    fs::remove_all(staging, ec);
    log("add pet refused: " + logValue(error));
    reason = "The package could not be copied: " + error + ". A pet package stays under 64 MB and 4096 files.";
    return std::nullopt;
  }
  // Only a copy that loads may replace anything: links and special files were left out of it.
  if (!readPet(staging)) {
    fs::remove_all(staging, ec);
    log("add pet refused: the package does not load");
    reason = "The package does not load once copied: pet.json and stage.js must be plain files, not links.";
    return std::nullopt;
  }
  bool hadOld = fs::exists(fs::symlink_status(dest, ec));
  ec.clear();
  if (hadOld) fs::rename(dest, old, ec);
  if (!ec) fs::rename(staging, dest, ec);
  if (ec) {
    reason = "The pet could not be put into " + petsDir.string() + ": " + ec.message() + ".";
    if (hadOld) fs::rename(old, dest, ec);
    fs::remove_all(staging, ec);
    return std::nullopt;
  }
  fs::remove_all(old, ec);
  log("added pet " + petId);
  return petId;
}

}  // namespace nk
