#pragma once
// Fixture for the helper tests: a ready pet on the virtual clock whose agents are real child
// processes: the fake agents of tests/fixtures/agents installed in the temporary home's
// .local/bin, the first place the executable search looks.
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "helper/work_folders.h"
#include "pets/pet.h"
#include "process_support.h"
#include "stage/host_calls.h"
#include "support.h"

namespace nk::test {

// Sets a file's modification date (the virtual clock is not the wall clock).
inline void setModified(const fs::path& file, Date when) {
  auto us = when.time_since_epoch().count();
  timespec times[2] = {{us / 1000000, (us % 1000000) * 1000}, {us / 1000000, (us % 1000000) * 1000}};
  utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// Moves this test process (and every process it starts from now on) into a network namespace
// of its own with only the loopback device, so that nothing can leave the machine. False when
// the system does not allow it; the closed-port settings below then still hold agents back.
inline bool isolateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  ::close(fd);
  return up;
}

// The agent CLIs from npm that set-up installs.
inline fs::path npmBin(const std::string& cmd) {
  return fs::path(NESTKIN_TESTS_DIR).parent_path() / "tools" / "node_modules" / ".bin" / cmd;
}

inline fs::path agentsFolder() { return fs::path(NESTKIN_TESTS_DIR) / "fixtures" / "agents"; }

class HelperTest : public ReadyTest {
 protected:
  std::vector<std::string> setVars;

  void TearDown() override {
    // Whatever a test left running goes with the object.
    AppTest::TearDown();
    for (const auto& v : setVars) unsetenv(v.c_str());
  }

  // Installs a fake agent as `cmd` in the home's .local/bin.
  fs::path install(const std::string& script, const std::string& cmd) {
    auto bin = home.root / ".local" / "bin";
    fs::create_directories(bin);
    fs::copy_file(agentsFolder() / script, bin / cmd, fs::copy_options::overwrite_existing);
    fs::copy_file(agentsFolder() / "common.sh", bin / "common.sh", fs::copy_options::overwrite_existing);
    fs::permissions(bin / cmd, fs::perms::owner_all, fs::perm_options::add);
    return bin / cmd;
  }

  // Settings for the fake agents' behaviour, passed on through the agent's environment.
  void fake(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    setVars.push_back(name);
  }

  // Waits (real time) for the task's process to end and its end to be handled, letting the
  // virtual clock run the 0.4 s end delay. False when that did not happen in time.
  bool finish(const std::shared_ptr<platform::ChildProcess>& task, double realSeconds = 60) {
    auto handled = [&] { return std::find(app->helper.tasks().begin(), app->helper.tasks().end(), task) == app->helper.tasks().end(); };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(realSeconds * 1000));
    while (!handled()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      clock().waitFor([&] { return !task->running(); }, 0.1);
      clock().waitFor([] { return false; }, 0.05);
      clock().advance(0.4);
    }
    return true;
  }

  // Waits in real time until `done` holds, running what other threads hand to the main thread.
  bool waitUntil(const std::function<bool()>& done, double realSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(realSeconds * 1000));
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      clock().waitFor(done, 0.05);
    }
    return true;
  }

  // As waitUntil, with the virtual clock kept in step with the wall clock, as in the program.
  bool liveUntil(const std::function<bool()>& done, double realSeconds) {
    auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (!done()) {
      auto now = std::chrono::steady_clock::now();
      if (now - start > std::chrono::milliseconds(static_cast<int>(realSeconds * 1000))) return false;
      clock().advance(std::chrono::duration<double>(now - last).count());
      last = now;
      clock().waitFor(done, 0.05);
    }
    return true;
  }

  // Arguments the fake agent was started with (NUL-separated in its record).
  std::vector<std::string> agentArgs() {
    std::string all = slurp(home.root / "agent-args");
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
      out.push_back(all.substr(start, nul - start));
    return out;
  }

  std::vector<std::string> says() {
    std::vector<std::string> out;
    for (const auto& c : page().evaluated) {
      if (c.rfind("nestkin.say(", 0) == 0 || c == host::hushCall()) out.push_back(c);
    }
    return out;
  }
  int countLog(const std::string& line) {
    auto lines = logLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  bool logHas(const std::string& prefix) {
    for (const auto& l : logLines()) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

}  // namespace nk::test
