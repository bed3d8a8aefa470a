#pragma once
// A throwaway home for one benchmark run: HOME and the XDG folders point into it, and the
// program's resources are the source tree's unless NESTKIN_RESOURCES says otherwise.
#include <cstdlib>
#include <filesystem>

inline std::filesystem::path benchHome() {
  char tmpl[] = "/tmp/nestkin-bench-XXXXXX";
  std::filesystem::path root = mkdtemp(tmpl);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  if (!std::getenv("NESTKIN_RESOURCES")) setenv("NESTKIN_RESOURCES", NESTKIN_SOURCE_RESOURCES, 1);
  return root;
}
