#pragma once
// A pet package record and the catalogue of installed pets.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"

namespace nk {

struct Pet {
  std::string id;
  std::string name;
  std::filesystem::path dir;
  Json options = Json::object();
  std::map<std::string, std::string> labels;

  // The pet's own label for a mood, else the mood id capitalised.
  std::string label(const std::string& mood) const;
};

// The largest pet.json read; a pet's description is a few kilobytes.
inline constexpr std::size_t maxPetJson = 1u << 20;

// Reads one package folder; nothing when it is not a pet (pet.json or stage.js missing, not a
// regular file, pet.json too large or not valid).
std::optional<Pet> readPet(const std::filesystem::path& dir);

// Built-in pets first, then the user's (which replace built-ins of the same id), sorted:
// "pebble" first, then by name in code-point order after canonical normalisation.
std::vector<Pet> loadPets(const std::filesystem::path& builtInDir, const std::filesystem::path& userDir);
std::vector<Pet> loadPets();

}  // namespace nk
