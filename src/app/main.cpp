// The process entry: checks the command line, sets the process-wide values, chooses the
// backend, creates the application object and runs the main loop.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/files.h"
#include "app/globals.h"
#include "base/log.h"
#include "app/instance.h"
#include "app/instance_channel.h"
#include "app/nestkin.h"
#include "app/options.h"
#include "follow/agents.h"
#include "stage/window.h"
#include "voice/language_model.h"
#include "platform/gtk/gtk_backend.h"
#ifdef NESTKIN_TEST_BACKEND
#include "platform/headless/headless.h"
#endif

namespace {
// What the desktop backend needs of the program's folders.
nk::platform::BackendConfig backendConfig(const nk::Globals& g) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::filesystem::path base;
  if (cache && *cache == '/') {
    base = std::filesystem::path(cache) / "Nestkin";
  } else if (!g.home.empty()) {
    base = g.home / ".cache" / "Nestkin";
  } else {
    base = g.supportDir / "cache";
  }
  return {g.resources / "icons", base / "content-filters",
          nk::voice::arpaModel(nk::voice::sentencesOf(nk::voice::helperQuestions())),
          nk::stage::Window::pointerPoll};
}

// A signal only writes a byte here; a thread waiting at the other end asks the main loop to stop,
// so an idle program is not woken ten times a second to look at a flag.
int signalPipe[2] = {-1, -1};
void onSignal(int) {
  const char stop = 1;
  if (write(signalPipe[1], &stop, 1)) {
  }
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::vector<std::string> notices;
  if (auto error = nk::checkOptions(args, &notices)) {
    std::fprintf(stderr, "nestkin: %s (try --help)\n", error->c_str());
    return 2;
  }
  for (const auto& notice : notices) std::fprintf(stderr, "nestkin: %s (try --help)\n", notice.c_str());
  const nk::Options options = nk::readOptions(args);
  if (options.help) {
    std::fputs(nk::usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(nk::versionText, stdout);
    return 0;
  }

  nk::Globals& g = nk::globals();
  std::string error;
  if (!nk::locatePaths(g, args.front(), error)) {
    std::fprintf(stderr, "nestkin: %s\n", error.c_str());
    return 1;
  }
  // Connecting an agent is a job of its own, done whether or not a pet is running.
  if (options.agentJob) {
    const auto& [job, name] = *options.agentJob;
    const nk::FollowedAgent* agent = nk::followedAgent(name);
    if (!agent || (job == "--connect" && agent->id == "claude")) {
      std::fprintf(stderr, "nestkin: %s takes %s (try --help)\n", job.c_str(),
                   job == "--connect" ? "codex or gemini" : "claude, codex or gemini");
      return 2;
    }
    std::error_code ec;
    auto resources = std::filesystem::absolute(g.resources, ec);
    if (ec) resources = g.resources;
    if (job == "--setup") {
      auto program = std::filesystem::canonical("/proc/self/exe", ec);
      if (ec) program = "nestkin";
      std::fputs(nk::setupCommands(*agent, resources, program).c_str(), stdout);
      return 0;
    }
    if (job == "--disconnect" && agent->id == "claude") {
      // Claude Code's own commands take its plugin out; they are printed to be run, as --setup's are.
      std::fputs(nk::claudeDisconnectCommands().c_str(), stdout);
      return 0;
    }
    auto done = job == "--connect"
                    ? nk::connectAgent(*agent, resources / "claude-plugin" / "hooks" / "mood-log.sh",
                                       nk::agentConfigDir(*agent, g.home))
                    : nk::disconnectAgent(*agent, nk::agentConfigDir(*agent, g.home));
    std::fprintf(done.ok ? stdout : stderr, "%s\n", done.message.c_str());
    return done.ok ? 0 : 1;
  }
  const auto channelPath = g.supportDir / ".instance.sock";
  if (!nk::takeInstanceLock(g.supportDir)) {
    // A one-off job needs a pet of its own (the menu self-test ends by quitting, a mood sheet and
    // a question end the program): refused, so that a script does not take it for success.
    const char* job = nullptr;
    if (options.shoot) job = "make a mood sheet";
    else if (options.ask) job = "ask the helper";
    else if (options.menuTest) job = "run the menu self-test";
    if (job) {
      std::fprintf(stderr,
                   "nestkin: Nestkin is already running, so it cannot %s now. Quit the running pet (Quit in "
                   "its tray menu) and try again.\n",
                   job);
      return 1;
    }
    if (options.link) {
      // The running pet opens its helper settings and tests the link there.
      if (nk::askRunningCopy(channelPath, nk::OtherStart::link)) {
        std::fputs("Nestkin is already running: its helper settings are open and the link test runs there.\n",
                   stdout);
        return 0;
      }
      std::fputs("nestkin: Nestkin is already running but did not answer, so the link cannot be tested now. Quit "
                 "the running pet (Quit in its tray menu) and try again.\n",
                 stderr);
      return 1;
    }
    // The running copy shows its pet: a hidden pet is found again even with no tray to look in.
    if (nk::askRunningCopy(channelPath, nk::OtherStart::show)) {
      std::fputs("Nestkin is already running: its pet is shown.\n", stdout);
    } else {
      std::fputs("Nestkin is already running: look for the paw in your tray.\n", stdout);
    }
    return 0;
  }

  // The script engine suspends its threads with SIGUSR1 unless told otherwise, so a SIGUSR1 sent
  // from outside would land in its handler and crash the program. It gets a real-time signal no
  // one sends by accident, and the user signals are ignored below.
  if (!std::getenv("JSC_SIGNAL_FOR_GC")) setenv("JSC_SIGNAL_FOR_GC", std::to_string(SIGRTMIN + 6).c_str(), 1);

  const char* chosen = std::getenv("NESTKIN_BACKEND");
  std::unique_ptr<nk::platform::Backend> backend;
  if (chosen && std::strcmp(chosen, "headless") == 0) {
#ifdef NESTKIN_TEST_BACKEND
    auto headless = std::make_unique<nk::platform::headless::HeadlessBackend>(
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
    headless->clock().setRealTime(true);
    headless->pageAnswers = true;
    backend = std::move(headless);
#else
    std::fputs("nestkin: NESTKIN_BACKEND=headless needs the test build of the program\n", stderr);
    return 2;
#endif
  } else {
    backend = nk::platform::gtk::makeGtkBackend(argc, argv, backendConfig(g));
    if (!backend) {
      std::fputs("nestkin: cannot open the display (is DISPLAY set?)\n", stderr);
      nk::makePrivateFolder(g.supportDir);
      nk::log("cannot open the display");
      return 1;
    }
  }
  nk::setLogClock([b = backend.get()] { return b->loop().now(); });

  auto nestkin = std::make_shared<nk::Nestkin>(*backend, args);
  std::weak_ptr<nk::Nestkin> weak = nestkin;
  auto channel = std::make_unique<nk::InstanceChannel>(channelPath, backend->loop(), [weak](nk::OtherStart what) {
    auto s = weak.lock();
    if (!s) return;
    if (what == nk::OtherStart::link) s->linkFromOtherStart();
    else s->showFromOtherStart();
  });

  std::thread signalWaiter;
  if (pipe2(signalPipe, O_CLOEXEC) == 0) {
    // A handler must never block, however many signals come.
    fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    nk::platform::Loop& loop = backend->loop();
    signalWaiter = std::thread([&loop, weak] {
      char c = 0;
      for (;;) {
        ssize_t n = read(signalPipe[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == 0) return;  // a zero byte: the program is ending
        // The main loop stops in order, whatever it was doing.
        loop.post([weak] {
          if (auto s = weak.lock()) s->quit();
        });
      }
    });
    // Whatever asks the program to end (a closed terminal, a quit key, a timer someone set) ends
    // it in order, so its agents are stopped with it.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM}) std::signal(sig, onSignal);
  }
  std::signal(SIGPIPE, SIG_IGN);
  const int engineSignal = std::atoi(std::getenv("JSC_SIGNAL_FOR_GC"));
  for (int sig : {SIGUSR1, SIGUSR2}) {
    if (sig != engineSignal) std::signal(sig, SIG_IGN);
  }

  nestkin->applicationDidFinishLaunching();
  if (!nestkin->quitting) backend->loop().run();
  if (signalWaiter.joinable()) {
    // Signals from here on change nothing: the program is ending anyway.
    const char end = 0;
    if (write(signalPipe[1], &end, 1)) {
    }
    signalWaiter.join();
  }
  channel.reset();
  int status = nestkin->exitStatus;
  nestkin.reset();
  nk::setLogClock({});
  return status;
}
