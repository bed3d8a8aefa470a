#pragma once
// The scripted model server (tests/fixtures/model-server.js) for tests that run the real Claude
// Code against 127.0.0.1.
#include <condition_variable>
#include <mutex>

#include "helper_support.h"
#include "platform/posix/processes.h"

namespace nk::test {

// Whether a command set-up installs can be found on PATH, as the agents' scripts (and this server)
// find `node`.
inline bool onPath(const std::string& name) {
  return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// The model server, started with the test's own process layer.
class ModelServer {
 public:
  ModelServer(const fs::path& script) {
    platform::ProcessSpec spec;
    spec.executable = "/usr/bin/node";
    spec.args = {(fs::path(NESTKIN_TESTS_DIR) / "fixtures" / "model-server.js").string(), script.string()};
    platform::ProcessHandlers h;
    h.onStdout = [this](std::string_view s) {
      std::lock_guard l(m_);
      out_.append(s);
      cv_.notify_all();
    };
    h.onStderr = [this](std::string_view s) {
      std::lock_guard l(m_);
      err_.append(s);
    };
    process_ = processes_->spawn(spec, std::move(h), nullptr);
  }
  ~ModelServer() { process_.reset(); }  // stops it
  std::string port() {
    std::unique_lock l(m_);
    cv_.wait_for(l, std::chrono::seconds(60), [&] { return out_.find('\n') != std::string::npos; });
    return out_.substr(0, out_.find('\n'));
  }
  // What Claude Code needs to find this server: it becomes the agent's API and its only way out.
  std::vector<std::pair<std::string, std::string>> agentEnvironment() {
    std::string url = "http://127.0.0.1:" + port();
    std::vector<std::pair<std::string, std::string>> env{{"ANTHROPIC_BASE_URL", url},
                                                         {"ANTHROPIC_API_KEY", "sk-ant-test-dummy"},
                                                         {"NO_PROXY", "127.0.0.1,localhost"},
                                                         {"no_proxy", "127.0.0.1,localhost"}};
    for (const char* v : {"HTTPS_PROXY", "HTTP_PROXY", "https_proxy", "http_proxy"}) env.emplace_back(v, url);
    return env;
  }
  std::string requests() {
    std::lock_guard l(m_);
    return err_;
  }

 private:
  std::unique_ptr<platform::Processes> processes_ = platform::makePosixProcesses();
  std::shared_ptr<platform::ChildProcess> process_;
  std::mutex m_;
  std::condition_variable cv_;
  std::string out_, err_;
};

}  // namespace nk::test
