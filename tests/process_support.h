#pragma once
// Checks on what child processes leave behind.
#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support.h"

namespace nk::test {

// Live (not zombie) processes whose process group is `pgid`.
inline int liveInGroup(int pgid) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == pgid && state != "Z" && state != "X") ++count;
  }
  closedir(proc);
  return count;
}

// True once nothing of the group is running (waits up to a few seconds for it to go).
inline bool groupGone(int pgid) {
  for (int i = 0; i < 100; ++i) {
    if (liveInGroup(pgid) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace nk::test
