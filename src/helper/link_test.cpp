// The link test: one run of an agent with a greeting prompt, and the verdict on it.
#include "helper/link_test.h"

#include <mutex>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "helper/pet_name.h"
#include "helper/task.h"
#include "helper/task_runner.h"

namespace nk {

namespace fs = std::filesystem;

namespace {

// What one run collects on the process's reading threads, bounded as a helper task's output is.
struct LinkRun {
  Box out;
  Box err;
  std::optional<fs::path> answerFile;
  std::optional<TaskFolder> folder;  // private to the user, like a task's
  std::weak_ptr<platform::ChildProcess> process;
  // The answer file goes with the run, however the run ended.
  ~LinkRun() {
    if (folder) folder->remove();
  }
};

}  // namespace

std::string linkTestPrompt(const std::string& petName) {
  return "You are " + petNameForAgent(petName) +
         ", a pet who lives on your owner's desktop on this computer and helps them. Say hello in one short, happy "
         "sentence. Plain text only.";
}

std::vector<std::string> linkTestArguments(const std::string& brain, const std::string& prompt,
                                           const std::string& answerFile) {
  if (brain == "codex")
    return {"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--output-last-message", answerFile, prompt};
  if (brain == "gemini") return {"-p", prompt, "--output-format", "json"};
  return {"-p", prompt, "--max-turns", "1", "--output-format", "text", "--no-session-persistence"};
}

std::string geminiAnswer(const std::string& out) {
  auto open = out.find('{');
  auto close = out.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return out;
  auto json = parseJson(std::string_view(out).substr(open, close - open + 1));
  if (!json) return out;
  if (!json->is_object()) return out;
  auto it = json->find("response");
  return it != json->end() && it->is_string() ? it->get<std::string>() : std::string();
}

LinkVerdict::Outcome linkOutcome(bool ok, const std::string& answer, const std::string& errText) {
  if (ok) return LinkVerdict::Outcome::Linked;
  if (TaskRunner::signInTrouble(answer + errText)) return LinkVerdict::Outcome::NotSignedIn;
  return LinkVerdict::Outcome::Failed;
}

LinkTest::LinkTest(platform::Loop& loop, platform::Processes& processes, fs::path home, fs::path runtimeDir)
    : loop_(loop), processes_(processes), home_(std::move(home)), runtimeDir_(std::move(runtimeDir)) {}

void LinkTest::run(const Brain& brain, const std::string& bin, const std::string& petName,
                   std::function<void(const LinkVerdict&)> then) {
  const Brain b = brain;
  auto run = std::make_shared<LinkRun>();
  if (b.id == "codex") {
    run->folder = TaskFolder::make(runtimeDir_);
    if (run->folder) run->answerFile = run->folder->reserve("answer.txt");
  }
  platform::ProcessSpec spec;
  spec.executable = bin;
  spec.args = linkTestArguments(b.id, linkTestPrompt(petName),
                                run->answerFile ? run->answerFile->string() : std::string());
  spec.environment = agentEnvironment(bin, home_);
  spec.workingDirectory = home_.string();
  spec.ownProcessGroup = true;

  std::weak_ptr<int> self = alive_;
  LinkTest* test = this;
  platform::Loop& mainLoop = loop_;
  platform::ProcessHandlers handlers;
  // Read as it comes, so that a talkative agent never fills its pipe and stalls.
  handlers.onStdout = [run](std::string_view chunk) {
    std::lock_guard lock(run->out.lock);
    keepHead(run->out, chunk);
  };
  handlers.onStderr = [run](std::string_view chunk) {
    std::lock_guard lock(run->err.lock);
    keepTail(run->err, chunk);
  };
  handlers.onExit = [run, self, test, b, then, &mainLoop](platform::ProcessEnd end) {
    std::string out, err;
    {
      std::lock_guard lock(run->out.lock);
      out = repairUtf8(run->out.all);
    }
    {
      std::lock_guard lock(run->err.lock);
      err = repairUtf8(run->err.all);
    }
    std::string answer = out;
    if (run->answerFile) {
      answer = repairUtf8(readFile(*run->answerFile).value_or(""));
    } else if (b.id == "gemini") {
      answer = geminiAnswer(out);
    }
    answer = trimmed(answer);
    // A run stopped at the time limit is never a success, whatever it printed.
    bool ok = !end.bySignal && end.status == 0 && !end.stopped && !answer.empty();
    mainLoop.post([run, self, test, b, ok, answer, err, then] {
      if (self.expired()) return;
      auto process = run->process.lock();
      std::erase(test->runs_, process);
      if (then) then(LinkVerdict{linkOutcome(ok, answer, err), b, answer, err});
    });
  };

  std::string error;
  auto process = processes_.spawn(spec, std::move(handlers), &error);
  if (!process) {
    // Never launched: a failure with nothing to show; the verdict comes as it would after a run.
    mainLoop.post([run, self, b, then] {
      if (!self.expired() && then) then(LinkVerdict{LinkVerdict::Outcome::Failed, b, "", ""});
    });
    return;
  }
  run->process = process;
  runs_.push_back(process);
  std::weak_ptr<platform::ChildProcess> weakProcess = process;
  mainLoop.after(limit, [weakProcess] {
    auto p = weakProcess.lock();
    if (p && p->running()) p->terminate();
  });
}

}  // namespace nk
