#pragma once
// The installed pets and the one on screen, and putting a new package among them.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pets/pet.h"

namespace nk {

// Where pets live: the ones shipped with the program, the user's own, and a private folder where
// a package is unpacked before it is taken in.
struct PetFolders {
  std::filesystem::path builtIn;
  std::filesystem::path user;
  std::filesystem::path work;
};

class PetCatalogue {
 public:
  explicit PetCatalogue(PetFolders folders) : folders_(std::move(folders)) {}

  // Reads both folders again (see loadPets); the current pet stays as it was chosen.
  void load();
  const std::vector<Pet>& all() const { return pets_; }
  auto begin() const { return pets_.begin(); }
  auto end() const { return pets_.end(); }
  bool empty() const { return pets_.empty(); }
  std::size_t size() const { return pets_.size(); }
  const Pet& front() const { return pets_.front(); }
  const Pet* find(const std::string& id) const;

  // The pet on screen: nothing before the first choice.
  const Pet* current() const { return current_ ? &*current_ : nullptr; }
  void choose(const Pet& pet) { current_ = pet; }

  // Copies a package (a .zip file or a folder holding pet.json and stage.js, or a folder just
  // above one) into the user's pets folder, replacing a pet of the same id only once the copy
  // loads. The new pet's id, or nothing when the package is refused; then `why` says which file
  // broke which rule, in words a pet maker can act on. The catalogue is not read again.
  std::optional<std::string> install(const std::filesystem::path& from, std::string* why = nullptr) const;
  // Installs a package and reads the catalogue again: the new pet's id, or nothing when refused.
  std::optional<std::string> adopt(const std::filesystem::path& from, std::string* why = nullptr);

  const PetFolders& folders() const { return folders_; }

 private:
  PetFolders folders_;
  std::vector<Pet> pets_;
  std::optional<Pet> current_;
};

}  // namespace nk
