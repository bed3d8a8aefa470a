#pragma once
// The process groups of the children this program started, kept so that none outlives it, however
// the program ends: a small keeper process ends them when this process is gone (a crash, kill -9),
// and a list in a private file lets the next start end what even the keeper could not.
#include <filesystem>
#include <string>

namespace nk::platform {

// Where the list of running groups is kept from now on (a private runtime folder); the list
// already there is rewritten at the next change. An empty path keeps no list.
void keepGroupListIn(const std::filesystem::path& file);

// A child that leads its own group is about to run its program (it waits for this, so that no
// moment exists in which the group runs unknown to the keeper), or is about to be reaped.
void groupStarted(int pgid);
void groupEnded(int pgid);

// Ends (SIGKILL) every group that a previous run listed in `file` and that is still the same
// processes, then removes the list. Returns how many groups were ended.
int endLeftGroups(const std::filesystem::path& file);

// The start time of a process in clock ticks since boot (/proc), or 0 when it is not there.
unsigned long long processStartTime(int pid);

}  // namespace nk::platform
