// The real program killed with SIGKILL at random moments while it rewrites its files: every file
// it owns must be whole afterwards (the old content or the new), and the next start must leave
// no temporary file behind. Several homes run side by side to keep the loop short.
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/housekeeping.h"
#include "support.h"

namespace nk::test {

namespace {

struct Home {
  fs::path root;
  fs::path support() const { return root / "data" / "Nestkin"; }
  fs::path config() const { return root / "config" / "Nestkin"; }
};

// Starts the headless program in `home` with a question for the fake agent; its pid.
pid_t startIn(const Home& home, int run) {
  std::vector<std::string> env = {
      "HOME=" + home.root.string(),
      "XDG_DATA_HOME=" + (home.root / "data").string(),
      "XDG_CONFIG_HOME=" + (home.root / "config").string(),
      "NESTKIN_RESOURCES=" + sourceResources().string(),
      "NESTKIN_BACKEND=headless",
      "PATH=/usr/bin:/bin",
      "FAKE_LINGER=0.2",
      // An answer that ends in a marker, and a fact to remember that does too.
      "FAKE_RESULT=answer-" + std::to_string(run) + "-end\\nREMEMBER: fact-" + std::to_string(run) + "-end",
  };
  std::vector<std::string> args = {NESTKIN_BINARY, "--ask", "question-" + std::to_string(run) + "-end"};
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    execve(NESTKIN_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What is wrong with the files of `home`, or nothing.
std::vector<std::string> tornFiles(const Home& home) {
  std::vector<std::string> faults;
  auto check = [&](const fs::path& file, const std::function<bool(const std::string&)>& whole) {
    auto text = readFile(file);
    if (text && !whole(*text)) faults.push_back(file.filename().string() + ": " + text->substr(0, 200));
  };
  check(home.config() / "settings.json", [](const std::string& t) {
    auto parsed = parseJson(t);
    return parsed && parsed->is_object();
  });
  auto linesAll = [](const std::string& t, const std::function<bool(const std::string&)>& ok) {
    if (!t.empty() && t.back() != '\n') return false;
    for (const auto& line : linesOf(t))
      if (!ok(line)) return false;
    return true;
  };
  check(home.support() / "memory.md", [&](const std::string& t) {
    return linesAll(t, [](const std::string& l) { return l.rfind("- ", 0) != 0 || endsWith(l, "-end"); }) &&
           t.find("- fact-") != std::string::npos;
  });
  check(home.support() / "recent.md", [&](const std::string& t) {
    return linesAll(t, [](const std::string& l) { return endsWith(l, "-end"); });
  });
  check(home.support() / "desktop.log", [&](const std::string& t) {
    return linesAll(t, [](const std::string& l) { return l.size() > 21 && l.compare(19, 2, "Z ") == 0; });
  });
  return faults;
}

std::vector<std::string> temporaries(const Home& home) {
  std::vector<std::string> out;
  for (const auto& dir : {home.support(), home.config()}) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (isOwnTemporary(it->path().filename().string())) out.push_back(it->path().string());
  }
  return out;
}

}  // namespace

TEST(CrashLoop, KilledAtRandomMomentsTheFilesStayWhole) {
  TempHome temp;
  constexpr int workers = 4, killsEach = 25;
  std::vector<Home> homes;
  for (int w = 0; w < workers; ++w) {
    Home h{temp.root / ("home" + std::to_string(w))};
    auto bin = h.root / ".local" / "bin";
    fs::create_directories(bin);
    fs::copy_file(fs::path(NESTKIN_TESTS_DIR) / "fixtures" / "agents" / "claude-result-then-linger", bin / "claude");
    fs::copy_file(fs::path(NESTKIN_TESTS_DIR) / "fixtures" / "agents" / "common.sh", bin / "common.sh");
    homes.push_back(h);
  }

  std::vector<std::vector<std::string>> faults(workers);
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937 random(static_cast<unsigned>(1234 + w));
      // A third of the kills fall in the start-up; the rest just after the question went to the
      // agent, when the answer rewrites all four files. Waiting for the question (rather than a
      // fixed time) keeps the kills where they matter on a slow or busy machine.
      std::uniform_real_distribution<double> early(0.0, 1.0), answer(0.0, 0.6);
      // The last "asked" line of the log (stamped to the second; runs are seconds apart).
      auto asked = [&] {
        std::string last;
        for (auto& line : linesOf(readFile(homes[w].support() / "desktop.log").value_or("")))
          if (line.find(" asked claude") != std::string::npos) last = line;
        return last;
      };
      for (int k = 0; k < killsEach; ++k) {
        int run = w * killsEach + k;
        std::string before = asked();
        pid_t pid = startIn(homes[w], run);
        double at = early(random);
        if (k % 3 != 0) {
          for (int i = 0; i < 3000 && asked() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          at = answer(random);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(at * 1e6)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        for (auto& f : tornFiles(homes[w])) faults[w].push_back("run " + std::to_string(run) + ": " + f);
      }
      // The next start clears what the kills left.
      pid_t pid = startIn(homes[w], workers * killsEach + w);
      for (int i = 0; i < 100 && !temporaries(homes[w]).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      for (auto& t : temporaries(homes[w])) faults[w].push_back("left after the next start: " + t);
    });
  }
  for (auto& t : threads) t.join();
  for (int w = 0; w < workers; ++w) {
    for (const auto& f : faults[w]) ADD_FAILURE() << f;
    // Each of the four was rewritten under the kills, the answer's two included.
    for (const auto& file : {homes[w].support() / "desktop.log", homes[w].config() / "settings.json",
                             homes[w].support() / "memory.md", homes[w].support() / "recent.md"})
      EXPECT_TRUE(fs::exists(file)) << file << ": the loop never got that far";
  }
}

}  // namespace nk::test
