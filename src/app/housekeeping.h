#pragma once
// Start-up housekeeping of the program's own folders: modes put right and leftovers of an
// interrupted run taken away. Runs while this process alone holds the instance lock.
#include <filesystem>
#include <string>

namespace nk {

struct Globals;

// Makes the support, settings and installed pets' folders private (0700, files 0600), whatever
// an older run or a package left them as, and removes the temporary files and folders of ours
// that a killed run left beside the real ones.
void tidyOwnFiles(const Globals& g);

// Ends the agents a killed run left behind (their process groups, as that run listed them in the
// runtime folder) and removes its private task folders; from here on this run keeps the list.
// Returns how many groups were ended.
int endLeftAgents(const Globals& g);

// True for the name of a temporary file that writeFileAtomically makes for a file of ours.
bool isOwnTemporary(const std::string& name);

}  // namespace nk
