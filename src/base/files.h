#pragma once
// Small file helpers: whole-file reads, atomic private writes, modification dates.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "base/types.h"

namespace nk {

// The whole file, or nothing when it cannot be read (missing, not a regular file, no
// permission, longer than `maxBytes`). Opening never blocks: a FIFO or device under the name is
// refused, not waited on.
std::optional<std::string> readFile(const std::filesystem::path& path,
                                    std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Opens a file for reading only when it is a regular file (following links), without blocking
// on a FIFO or device. The descriptor, or -1.
int openRegularFile(const std::filesystem::path& path);

// Replaces the file atomically (temporary file in the same folder, then rename), readable and
// writable by the user only. False when anything failed; the old file is then untouched.
// `durable` also flushes the data to disk before the swap; the diagnostic log, rewritten on every
// line, skips that cost.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& content, bool durable = true);

// Where a rewrite of `path` goes: the file itself, or, when it is a symbolic link (a dotfiles
// manager keeps the real file elsewhere), the file the link leads to, so the link stays a link.
std::filesystem::path writeTarget(const std::filesystem::path& path);

// Creates a folder and its missing parents, private to the user (0700). False on failure.
bool makePrivateFolder(const std::filesystem::path& path);

// The file's modification date, or nothing when it cannot be read.
std::optional<Date> mtime(const std::filesystem::path& path);

}  // namespace nk
