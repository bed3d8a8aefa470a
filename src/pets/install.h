#pragma once
// Unpacking and copying pet packages safely: nothing may land outside the work folder, links are
// refused, and the unpacked size is capped.
#include <cstdint>
#include <filesystem>
#include <string>

namespace nk {

struct UnpackLimits {
  std::uintmax_t maxBytes = 64ull << 20;  // a pet is a few scripts and pictures
  std::size_t maxEntries = 4096;
  std::uintmax_t maxArchiveBytes = 64ull << 20;
};

// Extracts a zip archive into `into` (which must exist). False, with `error`, when the archive
// is not a regular file, is too large, cannot be read or holds an entry that is refused; the
// caller discards the folder then.
bool unpackZip(const std::filesystem::path& archive, const std::filesystem::path& into, std::string& error,
               UnpackLimits limits = {});

// Copies a package folder: regular files and folders only (links are skipped), within the
// limits. The copy is private to the user (folders 0700, files 0600).
bool copyPackage(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
                 UnpackLimits limits = {});

// A fresh random UUID in its standard upper-case text form.
std::string newUuid();

// ^[a-z0-9-]{1,40}$
bool validPetId(const std::string& id);

}  // namespace nk
