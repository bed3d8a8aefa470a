#pragma once
// One pet per user: a lock held for the life of the process.
#include <filesystem>

namespace nk {

// True when this process now holds the lock; false when another instance holds it.
bool takeInstanceLock(const std::filesystem::path& supportDir);

}  // namespace nk
