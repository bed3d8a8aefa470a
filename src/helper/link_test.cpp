// The link test: runs the chosen agent once with a greeting prompt and tells the user what to do
// next. The agent runs as a child process whose output is read while it runs; only the verdict
// touches the window, the pet and `aiBin`, on the main thread.
#include "helper/link_test.h"

#include <mutex>

#include "base/files.h"
#include "app/globals.h"
#include "base/json.h"
#include "base/log.h"
#include "helper/pet_name.h"
#include "app/nestkin.h"
#include "base/text.h"
#include "helper/task.h"
#include "pets/install.h"

namespace nk {

namespace fs = std::filesystem;
using platform::LinkLabel;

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

void Nestkin::testLink() {
  Brain b = brain();
  if (aiBin) {
    runLinkTest(*aiBin);
    return;
  }
  // Looking for it may take a login shell's time: never on the main thread.
  auto self = weak();
  searchAI([self, b](const std::optional<std::string>& found) {
    auto s = self.lock();
    if (!s || s->brain().id != b.id) return;  // another agent was chosen meanwhile
    if (!found) {
      s->setLinkText(LinkLabel::TestResult, b.name + " isn't installed yet (step 2).");
      return;
    }
    s->runLinkTest(*found);
  });
}

void Nestkin::runLinkTest(const std::string& bin) {
  Brain b = brain();
  aiBin = bin;
  refreshLinkWindow();
  setLinkText(LinkLabel::TestResult, "Asking " + b.name + "\u2026");

  auto run = std::make_shared<LinkRun>();
  if (b.id == "codex") {
    run->folder = TaskFolder::make(globals().runtimeDir);
    if (run->folder) run->answerFile = run->folder->reserve("answer.txt");
  }
  platform::ProcessSpec spec;
  spec.executable = bin;
  spec.args = linkTestArguments(b.id, linkTestPrompt(pet() ? pet()->name : std::string("Nestkin")),
                                run->answerFile ? run->answerFile->string() : std::string());
  spec.environment = aiEnv(bin);
  spec.workingDirectory = globals().home.string();
  spec.ownProcessGroup = true;

  auto self = weak();
  platform::Loop& mainLoop = loop();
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
  handlers.onExit = [run, self, b, &mainLoop](platform::ProcessEnd end) {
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
    mainLoop.post([run, self, b, ok, answer, err] {
      auto s = self.lock();
      if (!s) return;
      auto process = run->process.lock();
      std::erase(s->linkTests, process);
      s->linkVerdict(b, ok, answer, err);
    });
  };

  std::string error;
  auto process = platform.processes().spawn(spec, std::move(handlers), &error);
  if (!process) {
    // Never launched: a failure with nothing to show; the verdict comes as it would after a run.
    mainLoop.post([run, self, b] {
      if (auto s = self.lock()) s->linkVerdict(b, false, "", "");
    });
    return;
  }
  run->process = process;
  linkTests.push_back(process);
  std::weak_ptr<platform::ChildProcess> weakProcess = process;
  mainLoop.after(linkTestLimit, [weakProcess] {
    auto p = weakProcess.lock();
    if (p && p->running()) p->terminate();
  });
}

void Nestkin::linkVerdict(const Brain& b, bool ok, const std::string& answer, const std::string& errText) {
  if (ok) {
    setLinkText(LinkLabel::TestResult, "\u2713 Linked! Try the talk button.");
    setLinkText(LinkLabel::LinkStatus, "\u2713 Linked to your " + b.name + ".");
    reply(answer, true);
    log("link test ok (" + b.id + ")");
    return;
  }
  if (signInTrouble(answer + errText)) {
    setLinkText(LinkLabel::TestResult, "Not signed in yet (step 3).");
    return;
  }
  setLinkText(LinkLabel::TestResult, "That didn't work. Open a terminal, type " + b.cmd + ", and check it starts.");
  log("link test failed (" + b.id + "): " + logValue(lastCharacters(errText, 300)));
}

}  // namespace nk
