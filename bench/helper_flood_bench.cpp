// How the main thread fares while an agent floods about 50 MB of stream-json: the longest gap
// between two loop iterations (it should stay below one frame, 16 ms) and how many events per
// second reach the main thread. The agent is a real child process; the loop below dispatches
// the way the desktop's does.
#include "bench_home.h"
#include "base/log.h"
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "base/files.h"
#include "app/globals.h"
#include "app/nestkin.h"
#include "pets/pet.h"
#include "platform/headless/headless.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path agents = fs::path(NESTKIN_SOURCE_RESOURCES).parent_path() / "tests" / "fixtures" / "agents";

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// An agent that prints `lines` copies of `line`, then a result.
std::string floodScript(const std::string& line, int lines) {
  return "#!/bin/sh\nyes '" + line + "' | head -n " + std::to_string(lines) +
         "\nprintf '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"Flooded.\"}\\n'\n";
}

// A main loop that works as the desktop one does: each iteration runs the timers that are due
// and the calls posted before it began; calls posted meanwhile wait for the next iteration.
class FrameLoop final : public nk::platform::Loop {
 public:
  nk::Date now() const override {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  }
  nk::platform::TimerId after(double s, std::function<void()> fn) override { return add(s, 0, std::move(fn)); }
  nk::platform::TimerId every(double s, std::function<void()> fn) override { return add(s, s, std::move(fn)); }
  void cancel(nk::platform::TimerId id) override { timers_.erase(id); }
  void post(std::function<void()> fn) override {
    std::lock_guard l(m_);
    posted_.push_back(std::move(fn));
  }
  void run() override {}
  void quit() override {}
  // One iteration; false when it had nothing to do.
  bool iterate() {
    bool did = false;
    auto t = now();
    std::vector<nk::platform::TimerId> due;
    for (auto& [id, e] : timers_) {
      if (e.at <= t) due.push_back(id);
    }
    for (auto id : due) {
      auto it = timers_.find(id);
      if (it == timers_.end()) continue;
      auto fn = it->second.fn;
      if (it->second.interval > 0) it->second.at = nk::addSeconds(t, it->second.interval);
      else timers_.erase(it);
      fn();
      did = true;
    }
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard l(m_);
      batch.swap(posted_);
    }
    for (auto& fn : batch) fn();
    return did || !batch.empty();
  }

 private:
  struct Entry {
    nk::Date at;
    double interval;
    std::function<void()> fn;
  };
  nk::platform::TimerId add(double s, double interval, std::function<void()> fn) {
    timers_[next_] = Entry{nk::addSeconds(now(), s), interval, std::move(fn)};
    return next_++;
  }
  std::map<nk::platform::TimerId, Entry> timers_;
  nk::platform::TimerId next_ = 1;
  std::mutex m_;
  std::deque<std::function<void()>> posted_;
};

// The headless services with the loop above.
class BenchBackend final : public nk::platform::Backend {
 public:
  explicit BenchBackend(nk::platform::headless::HeadlessBackend& h) : h_(h) {}
  nk::platform::Loop& loop() override { return frames; }
  nk::platform::Screens& screens() override { return h_.screens(); }
  nk::platform::StatusMenu& statusMenu() override { return h_.statusMenu(); }
  nk::platform::Desktop& desktop() override { return h_.desktop(); }
  nk::platform::Processes& processes() override { return h_.processes(); }
  nk::platform::SpeechOut& speechOut() override { return h_.speechOut(); }
  nk::platform::SpeechIn& speechIn() override { return h_.speechIn(); }
  nk::platform::TalkKey& talkKey() override { return h_.talkKey(); }
  nk::platform::FileWatcher& fileWatcher() override { return h_.fileWatcher(); }
  std::unique_ptr<nk::platform::PetWindow> makeWindow(nk::Rect frame) override { return h_.makeWindow(frame); }
  std::unique_ptr<nk::platform::LinkWindow> makeLinkWindow(nk::platform::LinkWindowSpec spec) override {
    return h_.makeLinkWindow(std::move(spec));
  }
  FrameLoop frames;

 private:
  nk::platform::headless::HeadlessBackend& h_;
};

struct Figures {
  double seconds = 0;
  double longestGapMs = 0;
  long iterations = 0;
  bool answered = false;
};

Figures run(const fs::path& root, const std::string& script, int events) {
  auto bin = root / ".local" / "bin" / "claude";
  write(bin, script);
  fs::permissions(bin, fs::perms::owner_all);

  nk::platform::headless::HeadlessBackend headless(
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
  BenchBackend backend(headless);
  nk::setLogClock([b = &backend] { return b->loop().now(); });
  auto app = std::make_shared<nk::Nestkin>(backend, std::vector<std::string>{"nestkin"});
  nk::makePrivateFolder(nk::globals().userPetsDir);
  app->defaults.set("tipShown", true);
  app->pets.load();
  app->pets.choose(app->pets.front());
  app->createWindow();
  app->loadStage();
  app->didReceiveScriptMessage(nk::Json{{"type", "ready"}, {"ok", true}});

  Figures f;
  auto& loop = backend.frames;
  auto start = Clock::now();
  auto deadline = start + std::chrono::minutes(5);
  app->ask("flood me", false);
  auto task = app->helper.asking();
  // How long one iteration takes is how long the pet could not move.
  auto iterate = [&] {
    auto t0 = Clock::now();
    bool did = loop.iterate();
    f.longestGapMs = std::max(f.longestGapMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    ++f.iterations;
    if (!did) usleep(200);  // idle: a real loop sleeps until something arrives
  };
  while (!app->helper.gotAnswer() && Clock::now() < deadline) iterate();
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.answered = app->helper.gotAnswer();
  // Then the end handling, which gets the whole output.
  while (task && std::find(app->helper.tasks().begin(), app->helper.tasks().end(), task) != app->helper.tasks().end() &&
         Clock::now() < deadline)
    iterate();
  std::printf("  %d events in %.2f s: %.0f events/s handed to the main thread, %ld loop iterations\n", events,
              f.seconds, events / f.seconds, f.iterations);
  std::printf("  longest main-thread gap: %.2f ms (one frame is 16.7 ms)%s\n", f.longestGapMs,
              f.answered ? "" : "  [NO ANSWER]");
  app.reset();
  nk::setLogClock({});
  return f;
}

}  // namespace

int main() {
  fs::path root = benchHome();
  std::string error;
  if (!nk::locatePaths(nk::globals(), "", error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }

  const std::string text =
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua"}]}})";
  const std::string tool =
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","input":{"file_path":"/home/someone/Documents/a-rather-long-file-name-for-the-bubble-to-show.md"}}]}})";
  int textLines = static_cast<int>(50.0 * 1024 * 1024 / (text.size() + 1));
  int toolLines = static_cast<int>(50.0 * 1024 * 1024 / (tool.size() + 1));

  std::printf("helper flood: 50 MB of stream-json from a real child process\n");
  std::printf("text events (%zu bytes a line):\n", text.size() + 1);
  Figures a = run(root, floodScript(text, textLines), textLines + 1);
  std::printf("tool-use events, each a progress step (%zu bytes a line):\n", tool.size() + 1);
  Figures b = run(root, floodScript(tool, toolLines), toolLines + 1);

  std::error_code ec;
  fs::remove_all(root, ec);
  bool ok = a.answered && b.answered;
  std::printf("stall below one frame: %s\n", std::max(a.longestGapMs, b.longestGapMs) < 16.7 ? "yes" : "NO");
  return ok ? 0 : 1;
}
