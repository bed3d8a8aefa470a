// A small program of the process tests: starts one command in a group of its own through the
// platform's processes, then waits to be ended from outside (or by the command itself).
//   nestkin_spawn_probe <executable> [argument...]
#include <unistd.h>

#include <cstdio>

#include "platform/posix/processes.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: nestkin_spawn_probe <executable> [argument...]\n", stderr);
    return 2;
  }
  nk::platform::ProcessSpec spec;
  spec.executable = argv[1];
  for (int i = 2; i < argc; ++i) spec.args.emplace_back(argv[i]);
  auto processes = nk::platform::makePosixProcesses();
  std::string error;
  auto child = processes->spawn(spec, {}, &error);
  if (!child) {
    std::fprintf(stderr, "nestkin_spawn_probe: %s\n", error.c_str());
    return 1;
  }
  // Never outlives a test that forgot it.
  ::alarm(60);
  for (;;) ::pause();
}
