// The cost of following Claude Code:
//   1. one check of the hook log when nothing new was written (it runs four times a second, all day);
//   2. consuming a burst of 100,000 appended lines: the time and the peak memory it adds,
//      with following off (read and dropped) and as the list HookLog::readAll() returns;
//      acting on lines is measured on a smaller burst, its cost being the diagnostic log's;
//   3. the plugin's hook per event, process start to exit, beside /bin/true as the floor.
#include "bench_home.h"
#include "base/log.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "app/globals.h"
#include "app/nestkin.h"
#include "platform/headless/headless.h"

extern char** environ;

namespace {

using namespace nk;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// kB from /proc/self/status.
long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}
// Resets the peak resident size so that the next reading covers only what follows.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void appendLines(const fs::path& file, long count) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  for (long i = 0; i < count; ++i)
    out << R"({"mood":"search","event":"PreToolUse","tool":"Read","at":1772454600.)" << i % 1000 << "}\n";
}

// Runs `argv` with standard input from `input` and output to /dev/null; seconds to its end.
double timedRun(const std::vector<std::string>& argv, const fs::path& input) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double took = secondsSince(start);
  posix_spawn_file_actions_destroy(&fa);
  return took;
}

struct Spread {
  double median;
  double p90;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10]};
}

}  // namespace

int main() {
  fs::path root = benchHome();
  Globals& g = globals();
  std::string error;
  if (!locatePaths(g, "", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  platform::headless::HeadlessBackend backend(dateFrom1970(1772454600.0));
  nk::setLogClock([b = &backend] { return b->loop().now(); });
  auto app = std::make_shared<Nestkin>(backend, std::vector<std::string>{"nestkin"});
  app->applicationDidFinishLaunching();
  makePrivateFolder(g.supportDir);

  // 1. Nothing new.
  appendLines(g.moodLog, 1000);
  app->defaults.set("reactToClaude", false);
  app->hookLog.check();
  const long calls = 200000;
  auto start = Clock::now();
  for (long i = 0; i < calls; ++i) app->hookLog.check();
  std::printf("hook log check, no new bytes:      %8.0f ns per call (4 per second: %.4f%% of one core)\n",
              secondsSince(start) * 1e9 / calls, secondsSince(start) / calls * 4 * 100);

  // 2. A burst of 100,000 lines, consumed without acting (following off).
  const long burst = 100000;
  appendLines(g.moodLog, burst);
  auto bytes = fs::file_size(g.moodLog) - app->hookLog.offset();
  long rssBefore = statusKb("VmRSS:");
  resetPeak();
  start = Clock::now();
  app->hookLog.check();
  double took = secondsSince(start);
  long peak = statusKb("VmHWM:") - rssBefore;
  std::printf("burst of %ld lines (%.1f MB), consumed:   %7.1f ms, %6.2f us per line, peak memory +%ld kB\n", burst,
              bytes / 1e6, took * 1e3, took * 1e6 / burst, peak);

  // The same burst as the list of objects HookLog::readAll() returns.
  appendLines(g.moodLog, burst);
  rssBefore = statusKb("VmRSS:");
  resetPeak();
  start = Clock::now();
  std::size_t got = app->hookLog.readAll().size();
  took = secondsSince(start);
  peak = statusKb("VmHWM:") - rssBefore;
  std::printf("burst of %ld lines, readAll():       %7.1f ms, %6.2f us per line, peak memory +%ld kB (%zu objects)\n",
              burst, took * 1e3, took * 1e6 / burst, peak, got);

  // Acting on a burst: each acted-on event writes a diagnostic log line (rewritten atomically).
  app->defaults.set("reactToClaude", true);
  const long acted = 1000;
  appendLines(g.moodLog, acted);
  start = Clock::now();
  app->hookLog.check();
  took = secondsSince(start);
  std::printf("burst of %ld lines, acted on:        %7.1f ms, %6.2f us per line (about %.0f s for %ld)\n", acted,
              took * 1e3, took * 1e6 / acted, took / acted * burst, burst);

  // 3. The hook's own cost per event.
  fs::path script = g.resources / "claude-plugin" / "hooks" / "mood-log.sh";
  fs::path toolInput = root / "pre-tool-use.json";
  std::ofstream(toolInput) << R"({"session_id":"s","transcript_path":"/tmp/t.jsonl","cwd":"/tmp","hook_event_name":"PreToolUse","tool_name":"Read","tool_input":{"file_path":"/tmp/notes.txt"}})";
  fs::path plainInput = root / "stop.json";
  std::ofstream(plainInput) << R"({"session_id":"s","hook_event_name":"Stop","stop_hook_active":false})";
  const int runs = 300;
  std::vector<double> floor, pre, stop;
  for (int i = 0; i < runs; ++i) {
    floor.push_back(timedRun({"/bin/true"}, plainInput));
    pre.push_back(timedRun({"sh", script.string(), "PreToolUse"}, toolInput));
    stop.push_back(timedRun({"sh", script.string(), "Stop"}, plainInput));
  }
  Spread f = spread(floor), p = spread(pre), s = spread(stop);
  std::printf("/bin/true (the floor):              median %6.2f ms, p90 %6.2f ms\n", f.median * 1e3, f.p90 * 1e3);
  std::printf("hook PreToolUse (Read):             median %6.2f ms, p90 %6.2f ms, %.1fx the floor\n", p.median * 1e3,
              p.p90 * 1e3, p.median / f.median);
  std::printf("hook Stop:                          median %6.2f ms, p90 %6.2f ms, %.1fx the floor\n", s.median * 1e3,
              s.p90 * 1e3, s.median / f.median);

  app.reset();
  nk::setLogClock({});
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
