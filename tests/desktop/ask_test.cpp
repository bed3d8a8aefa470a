// "nestkin --ask" on a real desktop with the real Claude Code, run against the scripted model
// server on 127.0.0.1: the question makes the agent read a file of the work folder, the answer's
// "REMEMBER:" line lands in the memory file, the exchange in the conversation log, the session is
// stored, and the next "--ask" continues that conversation. Nothing may leave the machine.
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>

#include <nlohmann/json.hpp>

#include "session.h"

namespace nk::desktop {

namespace {

const fs::path repo = testsDir().parent_path();
const fs::path claudeBin = repo / "tools" / "node_modules" / ".bin" / "claude";

// Moves this thread (and what it starts from now on) into a network namespace with only the
// loopback device, and back again when it goes. Without the rights for it, the proxy settings
// below still send anything that would leave to the model server, which refuses and logs it.
class NoNetwork {
 public:
  NoNetwork() {
    saved_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (saved_ < 0 || unshare(CLONE_NEWNET) != 0) return;
    moved_ = true;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) == 0) {
      ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
      isolated_ = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    close(fd);
  }
  ~NoNetwork() {
    if (moved_) setns(saved_, CLONE_NEWNET);
    if (saved_ >= 0) close(saved_);
  }
  NoNetwork(const NoNetwork&) = delete;
  NoNetwork& operator=(const NoNetwork&) = delete;
  bool isolated() const { return isolated_; }

 private:
  int saved_ = -1;
  bool moved_ = false, isolated_ = false;
};

// The model server, with its request log (its standard error) in a file.
class ModelServer {
 public:
  ModelServer(const fs::path& script, const fs::path& logFile) : logFile_(logFile) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = launch({"/bin/sh", "-c", "exec node \"$0\" \"$1\" 2>\"$2\"", (testsDir() / "fixtures" / "model-server.js").string(),
                   script.string(), logFile.string()},
                  {}, fds[1]);
    close(fds[1]);
    std::string out;
    auto until = std::chrono::steady_clock::now() + 60s;
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[64];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (auto nl = out.find('\n'); nl != std::string::npos) port_ = out.substr(0, nl);
  }
  ~ModelServer() { stopGroup(pid_); }
  ModelServer(const ModelServer&) = delete;
  ModelServer& operator=(const ModelServer&) = delete;
  const std::string& port() const { return port_; }
  std::string requests() const { return slurp(logFile_); }

 private:
  fs::path logFile_;
  pid_t pid_ = -1;
  std::string port_;
};

// Every process, however deep, that carries `marker` in its environment.
std::vector<pid_t> marked(const std::string& marker) {
  std::vector<pid_t> out;
  if (marker.empty()) return out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (dirent* e = readdir(proc)) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    std::string env = '\0' + slurp(fs::path("/proc") / e->d_name / "environ") + '\0';
    if (env.find('\0' + marker + '\0') != std::string::npos) out.push_back(pid);
  }
  closedir(proc);
  return out;
}

std::vector<std::string> commandLine(pid_t pid) {
  std::string all = slurp(fs::path("/proc") / std::to_string(pid) / "cmdline");
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
    out.push_back(all.substr(start, nul - start));
  return out;
}

// Positions of the lines that start with each of `wanted`, in order; fails on a missing one.
::testing::AssertionResult inOrder(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
  std::size_t at = 0;
  for (const auto& w : wanted) {
    while (at < log.size() && log[at].rfind(w, 0) != 0) ++at;
    if (at == log.size()) return ::testing::AssertionFailure() << "\"" << w << "\" missing or out of order";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

struct Turn {
  std::string question;
  std::string answer;  // what the pet logs, with the memory line gone
  bool reads;          // whether the agent reads a file on the way
};

class AskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(claudeBin) || std::system("command -v node >/dev/null 2>&1") != 0)
      FAIL() << "Claude Code is not set up: run ./nest";
    char tmpl[] = "/tmp/nestkin-ask-XXXXXX";
    root = mkdtemp(tmpl);
    marker = "NESTKIN_ASK_TEST=" + root.filename().string();
  }
  void TearDown() override {
    // Anything still carrying the marker is stopped, so no test leaves a process behind.
    for (pid_t pid : marked(marker)) kill(pid, SIGKILL);
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }

  // One "nestkin --ask" run to its own end; its exit status, or -1 when it had to be stopped.
  // While it runs, the command lines of the agent processes it starts are collected.
  int runAsk(const std::string& display, const std::string& port, const std::string& question) {
    std::string model = "http://127.0.0.1:" + port;
    std::map<std::string, std::string> env{
        {"DISPLAY", display},
        {"HOME", root.string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_RUNTIME_DIR", ""},
        {"NESTKIN_RESOURCES", (repo / "resources").string()},
        {"NESTKIN_BACKEND", ""},
        {"WAYLAND_DISPLAY", ""},
        {"GDK_BACKEND", ""},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string()},
        {"NO_AT_BRIDGE", "1"},
        // The agent inherits these: the model server is its API and, as its proxy, its only way out.
        {"ANTHROPIC_BASE_URL", model},
        {"ANTHROPIC_API_KEY", "sk-ant-test-dummy"},
        {"ANTHROPIC_AUTH_TOKEN", ""},
        {"CLAUDE_CODE_OAUTH_TOKEN", ""},
        {"HTTPS_PROXY", model},
        {"HTTP_PROXY", model},
        {"https_proxy", model},
        {"http_proxy", model},
        {"NO_PROXY", "127.0.0.1,localhost"},
        {"no_proxy", "127.0.0.1,localhost"},
        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
        {"DISABLE_AUTOUPDATER", "1"},
        {"DISABLE_TELEMETRY", "1"},
        {"DISABLE_ERROR_REPORTING", "1"},
        {marker.substr(0, marker.find('=')), marker.substr(marker.find('=') + 1)},
    };
    pid_t pid = launch({NESTKIN_BINARY, "--ask", question}, env);
    if (pid <= 0) return -1;
    auto until = std::chrono::steady_clock::now() + 240s;  // a failure bound only
    int status = 0;
    for (;;) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      if (std::chrono::steady_clock::now() > until) {
        stopGroup(pid);
        return -1;
      }
      for (pid_t p : marked(marker)) {
        auto args = commandLine(p);
        if (std::find(args.begin(), args.end(), "--append-system-prompt") != args.end()) agentCalls.insert(args);
      }
      std::this_thread::sleep_for(100ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::vector<std::string> log() const {
    std::vector<std::string> out;
    for (auto& l : lines(slurp(root / "data" / "Nestkin" / "desktop.log"))) out.push_back(l.size() > 21 ? l.substr(21) : l);
    return out;
  }
  std::string logText() const { return slurp(root / "data" / "Nestkin" / "desktop.log"); }
  nlohmann::json settings() const {
    return nlohmann::json::parse(slurp(root / "config" / "Nestkin" / "settings.json"), nullptr, false);
  }

  fs::path root;
  std::string marker;
  std::set<std::vector<std::string>> agentCalls;
};

TEST_F(AskTest, AsksReadsRemembersAndResumesTheConversation) {
  NoNetwork offline;
  Xvfb x;
  ASSERT_TRUE(x.ok());

  // The work folder is the default one, ~/Documents, with a small file in it; Claude Code is
  // found where the program looks first.
  const fs::path work = root / "Documents";
  spit(work / "notes.md", "Buy milk.\nEggs.\n");
  fs::create_directories(root / ".local" / "bin");
  fs::create_symlink(claudeBin, root / ".local" / "bin" / "claude");

  // Turn 0 reads the file; turn 1 answers with markdown and a fact to remember (late enough for
  // the search mood to be shown); turn 2 is only reached by a request that carries the earlier
  // conversation, that is, by a resumed session.
  nlohmann::json script = nlohmann::json::array(
      {{{"tool_use", {{"name", "Read"}, {"input", {{"file_path", (work / "notes.md").string()}}}}}},
       {{"text", "Your notes say **buy milk** and `eggs`.\n  remember:   keeps a shopping list in notes.md  "},
        {"delay", 4}},
       {{"text", "REMEMBER:\nNothing else, just milk and eggs."}, {"delay", 3}}});
  spit(root / "script.json", script.dump());
  ModelServer server(root / "script.json", root / "model-requests.log");
  ASSERT_FALSE(server.port().empty()) << server.requests();

  const std::string pet =
      nlohmann::json::parse(slurp(repo / "resources" / "pets" / "pebble" / "pet.json"))["name"].get<std::string>();
  const Turn turns[] = {
      {"What do my shopping notes say?", "Your notes say **buy milk** and `eggs`.", true},
      {"Anything else on that list?", "Nothing else, just milk and eggs.", false},
  };

  std::string recentWanted;
  std::optional<std::string> firstSession;
  std::size_t requestsBefore = 0;
  for (std::size_t i = 0; i < std::size(turns); ++i) {
    const Turn& t = turns[i];
    SCOPED_TRACE("question " + std::to_string(i + 1));
    // Each run's log on its own: the earlier run's is set aside.
    std::error_code ec;
    fs::rename(root / "data" / "Nestkin" / "desktop.log", root / ("desktop-" + std::to_string(i) + ".log"), ec);
    agentCalls.clear();

    ASSERT_EQ(runAsk(x.display(), server.port(), t.question), 0) << logText() << server.requests();
    // The program ended its agent too: nothing it started is still running.
    ASSERT_TRUE(waitUntil([&] { return marked(marker).empty(); }, 20000ms)) << "left running";

    auto run = log();
    std::vector<std::string> wanted{"asked claude (" + std::to_string(t.question.size()) + " characters)"};
    if (t.reads) wanted.push_back("mood search");
    wanted.push_back("helper answer: " + t.answer);
    wanted.push_back("mood done");
    EXPECT_TRUE(inOrder(run, wanted)) << logText();
    EXPECT_EQ(std::count(run.begin(), run.end(), "helper answer: " + t.answer), 1) << logText();
    for (const auto& line : run) {
      EXPECT_EQ(line.find(t.question.substr(0, t.question.size() - 1)), std::string::npos) << "the question was logged";
      EXPECT_EQ(line.find("sk-ant-test"), std::string::npos) << "the agent's environment was logged";
      EXPECT_EQ(line.find("REMEMBER"), std::string::npos) << line;
    }

    // The memory file keeps the fact, once; the conversation log gains both sides.
    std::string memory = slurp(root / "data" / "Nestkin" / "memory.md");
    EXPECT_NE(memory.find("\n- keeps a shopping list in notes.md\n"), std::string::npos) << memory;
    EXPECT_EQ(memory.find("shopping list", memory.find("shopping list") + 1), std::string::npos) << memory;
    recentWanted += "You: " + t.question + "\n" + pet + ": " + t.answer + "\n";
    EXPECT_EQ(slurp(root / "data" / "Nestkin" / "recent.md"), recentWanted);
    for (const char* file : {"memory.md", "recent.md"}) {
      struct stat st{};
      ASSERT_EQ(stat((root / "data" / "Nestkin" / file).c_str(), &st), 0) << file;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }

    // The session is stored, for this work folder.
    auto stored = settings();
    ASSERT_TRUE(stored.is_object()) << slurp(root / "config" / "Nestkin" / "settings.json");
    ASSERT_TRUE(stored.contains("session") && stored["session"].is_string()) << stored.dump();
    EXPECT_FALSE(stored["session"].get<std::string>().empty());
    EXPECT_EQ(stored.value("sessionFolder", ""), work.string());

    // What the model server saw of this run: a fresh conversation first, the resumed one next.
    std::string requests = server.requests();
    std::string mine = requests.substr(std::min(requestsBefore, requests.size()));
    requestsBefore = requests.size();
    ASSERT_FALSE(agentCalls.empty()) << "the agent was never seen running";
    if (i == 0) {
      EXPECT_NE(mine.find("turn 0"), std::string::npos) << mine;
      EXPECT_NE(mine.find("turn 1"), std::string::npos) << mine;
      for (const auto& args : agentCalls)
        EXPECT_EQ(std::find(args.begin(), args.end(), "--resume"), args.end()) << "nothing to resume yet";
      firstSession = stored["session"].get<std::string>();
    } else {
      EXPECT_NE(mine.find("turn 2"), std::string::npos) << mine;
      EXPECT_EQ(mine.find("turn 0"), std::string::npos) << "the conversation started afresh:\n" << mine;
      for (const auto& args : agentCalls) {
        auto at = std::find(args.begin(), args.end(), "--resume");
        ASSERT_NE(at, args.end()) << testing::PrintToString(args);
        ASSERT_NE(at + 1, args.end());
        EXPECT_EQ(*(at + 1), *firstSession);
      }
    }
  }

  std::string requests = server.requests();
  EXPECT_EQ(requests.find("CONNECT"), std::string::npos) << "a request tried to leave:\n" << requests;
  if (!offline.isolated()) std::cerr << "note: no network namespace; only the proxy settings held the agent back\n";
}

}  // namespace
}  // namespace nk::desktop
