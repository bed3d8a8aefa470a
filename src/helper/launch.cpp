// Starting a helper task: the agent's command line, the process, its output readers and limits.
#include <cstdio>

#include "base/files.h"
#include "base/log.h"
#include "helper/task_runner.h"
#include "helper/work_folders.h"
#include "base/text.h"
#include "helper/secrets.h"
#include "helper/task.h"
#include "stage/host_calls.h"

namespace nk {

namespace fs = std::filesystem;

namespace {
constexpr double busyInterval = 5.0;
constexpr double endDelay = 0.4;
constexpr double resumeWindow = 10800.0;
}  // namespace

std::vector<std::string> agentArguments(const LaunchPlan& p) {
  std::vector<std::string> a;
  if (p.brain == "codex") {
    // "-": the prompt is read from standard input.
    // A permissions profile rather than --sandbox: only a profile can keep commands from reading
    // the user's secrets (the whole disk readable, the work folder writable when allowed).
    a = {"exec",
         "--skip-git-repo-check",
         "-c",
         "default_permissions=\"nestkin\"",
         "-c",
         "permissions.nestkin.filesystem=" + codexFilesystem(p.canEdit, p.ownFolders),
         "--json",
         "--output-last-message",
         p.answerFile,
         p.promptOnStdin ? std::string("-") : p.persona};
    return a;
  }
  if (p.brain == "gemini") {
    // Gemini puts what comes on standard input before the -p text.
    a = {"-p", p.promptOnStdin ? std::string("(Your owner's words are above.)") : p.persona, "--output-format", "json",
         "--approval-mode",
         p.canRun ? "yolo" : (p.canEdit ? "auto_edit" : "default")};
    if (p.folders.size() >= 2) {
      std::string more;
      for (std::size_t i = 1; i < p.folders.size(); ++i) more += (i > 1 ? "," : "") + p.folders[i];
      a.push_back("--include-directories");
      a.push_back(more);
    }
    if (!p.policyFile.empty()) {
      a.push_back("--policy");
      a.push_back(p.policyFile);
    }
    return a;
  }
  // The question goes last, after "--": Claude Code would read a question that begins with "-"
  // as an option. (The other agents get it inside the persona, which begins "You are ".)
  if (p.personaFile.empty()) a = {"-p", "--append-system-prompt", p.persona, "--allowedTools"};
  else a = {"-p", "--append-system-prompt-file", p.personaFile, "--allowedTools"};
  for (const char* r : {"Read(./**)", "Glob(./**)", "Grep(./**)", "WebSearch", "WebFetch", "TodoWrite"}) a.push_back(r);
  for (std::size_t i = 1; i < p.folders.size(); ++i) {
    for (const char* tool : {"Read", "Glob", "Grep"}) a.push_back(std::string(tool) + "(/" + p.folders[i] + "/**)");
  }
  if (p.canEdit) {
    for (const char* r : {"Edit(./**)", "Write(./**)", "MultiEdit(./**)", "NotebookEdit(./**)"}) a.push_back(r);
    for (std::size_t i = 1; i < p.folders.size(); ++i) {
      for (const char* tool : {"Edit", "Write", "MultiEdit"}) a.push_back(std::string(tool) + "(/" + p.folders[i] + "/**)");
    }
  }
  if (p.canRun) a.push_back("Bash");
  for (std::size_t i = 1; i < p.folders.size(); ++i) {
    a.push_back("--add-dir");
    a.push_back(p.folders[i]);
  }
  a.push_back("--disallowedTools");
  for (const auto& path : p.privatePaths) {
    for (const char* tool : {"Read", "Edit", "Write"}) a.push_back(std::string(tool) + "(" + path + ")");
  }
  if (!p.canRun) a.push_back("Bash");
  for (const char* s : {"--permission-mode"}) a.push_back(s);
  a.push_back(p.canEdit ? "acceptEdits" : "default");
  for (const char* s : {"--max-turns", "40", "--output-format", "stream-json", "--verbose"}) a.push_back(s);
  if (p.resume) {
    a.push_back("--resume");
    a.push_back(*p.resume);
  }
  if (!p.promptOnStdin) {
    a.push_back("--");
    a.push_back(p.question);
  }
  return a;
}

bool validSessionId(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

void keepHead(Box& box, std::string_view chunk) {
  if (box.all.size() < maxKeptStdout) box.all.append(chunk.substr(0, maxKeptStdout - box.all.size()));
}

void keepTail(Box& box, std::string_view chunk) {
  box.all.append(chunk);
  // Trimmed now and then rather than on every chunk, so the copying stays linear.
  if (box.all.size() > 2 * maxKeptStderr) box.all.erase(0, box.all.size() - maxKeptStderr);
}

void eachLine(Box& box, std::string_view chunk, const std::function<void(std::string_view)>& each) {
  if (box.skipping) {
    auto lf = chunk.find('\n');
    if (lf == std::string_view::npos) return;
    box.skipping = false;  // the over-long line ends here, unread
    chunk.remove_prefix(lf + 1);
  }
  std::string& data = box.data;
  // What was kept from earlier chunks holds no LF, so only the new bytes are searched.
  std::size_t from = data.size();
  data.append(chunk);
  std::size_t start = 0;
  for (std::size_t lf = data.find('\n', from); lf != std::string::npos; lf = data.find('\n', start)) {
    each(std::string_view(data.data() + start, lf - start));
    start = lf + 1;
  }
  data.erase(0, start);
  if (data.size() > maxAgentLine) {
    // No event is this long: drop it as it comes instead of holding it.
    std::string().swap(data);
    box.skipping = true;
  }
}

std::optional<std::string> resumableSession(const Settings& settings, Date now, const std::string& workFolder) {
  auto session = settings.get(key::session);
  auto at = settings.get(key::sessionAt);
  auto folder = settings.get(key::sessionFolder);
  if (!session || !at || !folder) return std::nullopt;
  if (secondsBetween(*at, now) >= resumeWindow) return std::nullopt;
  if (*folder != workFolder) return std::nullopt;
  // Whatever else is stored there (an option, say) starts a new conversation instead.
  if (!validSessionId(*session)) return std::nullopt;
  return session;
}

TaskRunner::TaskRunner(platform::Loop& loop, platform::Processes& processes, HelperPlaces places, Settings& settings,
                       Brains& brains, Memory& memory, bool forCommandLine, TaskRunnerNeeds needs)
    : loop_(loop),
      processes_(processes),
      places_(std::move(places)),
      settings_(settings),
      brains_(brains),
      memory_(memory),
      forCommandLine_(forCommandLine),
      needs_(std::move(needs)) {}

std::vector<fs::path> TaskRunner::folders() const { return workFolders(settings_, places_.home); }

std::string TaskRunner::persona(bool recent) const {
  return memory_.persona({needs_.petName(), folders(), now(), recent});
}

void TaskRunner::follow(const std::shared_ptr<platform::ChildProcess>& task, const std::string& brain,
                        const std::string& question, bool spoken) {
  lastAsk_ = question;
  spokenAsk_ = spoken;
  asking_ = task;
  latestTask_ = task;
  askingBrain_ = brain;
  gotAnswer_ = false;
  stoppedFromMenu_ = false;
  lastMessageFile_.reset();
}

void TaskRunner::ask(const std::string& text, bool spoken) {
  std::string question = trimmed(text);
  notStarted_.clear();
  if (question.empty()) {
    notStarted_ = "the question is blank";
    return;
  }

  if (asking_) {
    auto old = std::move(asking_);
    asking_.reset();
    old->terminate();
    // From here on the old task is not the current one, even if no new one starts: its end must
    // not clear what this question leads to (the "Link me" bubble, say).
    latestTask_.reset();
  }

  const Brain& b = brains_.chosen();
  if (!brains_.bin()) brains_.setBin(brains_.findNow());
  if (!brains_.bin()) {
    notStarted_ = b.id + " isn't installed";
    needLink();
    return;
  }
  std::string bin = *brains_.bin();

  spokenAsk_ = spoken;
  gotAnswer_ = false;
  stoppedFromMenu_ = false;
  askingBrain_ = b.id;
  lastAsk_ = question;
  log("asked " + b.id + " (" + std::to_string(graphemeCount(question)) + " characters)");

  std::vector<std::string> paths;
  for (const auto& f : folders()) {
    std::error_code ec;
    fs::create_directories(f, ec);
    paths.push_back(f.string());
  }

  auto record = std::make_shared<TaskRecord>();
  LaunchPlan plan;
  plan.brain = b.id;
  plan.question = question;
  plan.folders = paths;
  plan.ownFolders = {places_.supportDir, places_.configDir};
  plan.privatePaths = claudePrivatePatterns(plan.ownFolders);
  plan.canEdit = settings_.get(key::canEdit);
  plan.canRun = settings_.get(key::canRun);
  lastMessageFile_.reset();
  if (b.id == "codex" || b.id == "gemini") {
    plan.persona = persona(true) + "\n\nYour owner says: " + question;
  } else {
    plan.persona = persona(false);
    plan.resume = resumableSession(settings_, now(), paths.front());
  }
  platform::ProcessSpec spec;
  // Every file made for the task is private to the user and goes when the task ends.
  record->folder = TaskFolder::make(places_.runtimeDir);
  auto cannotStart = [&](const std::string& why) {
    log("helper launch failed: " + why);
    notStarted_ = "the launch failed";
    lastMessageFile_.reset();
    if (record->folder) record->folder->remove();
    reply("I can't reach " + b.name + " right now. Try the Test button in Helper settings.");
  };
  if (!record->folder) return cannotStart("no private folder for the task in " + logValue(places_.runtimeDir.string()));
  if (b.id == "codex") {
    record->answerFile = record->folder->reserve("answer.txt");
    if (!record->answerFile) return cannotStart("no answer file");
    lastMessageFile_ = record->answerFile;
    plan.answerFile = record->answerFile->string();
  }
  if (b.id == "gemini") {
    auto policy = record->folder->write("policy.toml", geminiPolicy(plan.ownFolders));
    if (!policy) return cannotStart("no policy file");
    plan.policyFile = policy->string();
  }
  // What the kernel would refuse as one argument goes by file or standard input instead.
  const std::string& onStdin = b.id == "codex" || b.id == "gemini" ? plan.persona : plan.question;
  if (onStdin.size() > maxArgument) {
    auto file = record->folder->write("prompt.txt", onStdin);
    if (!file) return cannotStart("the long prompt could not be written");
    spec.stdinFile = file->string();
    plan.promptOnStdin = true;
    log("prompt given on standard input (" + std::to_string(onStdin.size()) + " bytes)");
  }
  if (b.id != "codex" && b.id != "gemini" && plan.persona.size() > maxArgument) {
    auto file = record->folder->write("persona.txt", plan.persona);
    if (!file) return cannotStart("the long persona could not be written");
    plan.personaFile = file->string();
  }

  spec.executable = bin;
  spec.args = agentArguments(plan);
  spec.environment = agentEnvironment(bin, places_.home);
  spec.workingDirectory = paths.front();
  spec.ownProcessGroup = true;

  platform::Loop& mainLoop = loop_;
  // The handlers reach the runner only while it lives.
  std::weak_ptr<int> self = alive_;
  TaskRunner* runner = this;
  platform::ProcessHandlers handlers;
  // Standard output: every byte is kept; whole lines that are JSON objects go to the main
  // thread in order, one batch per piece read. Runs on the process's reading thread, which waits
  // (never the main thread) while several batches are still unhandled, so a flood of output can
  // neither fill the memory with parsed events nor keep the main loop from its other work.
  handlers.onStdout = [record, self, runner, &mainLoop](std::string_view chunk) {
    {
      std::lock_guard lock(record->out.lock);
      keepHead(record->out, chunk);
    }
    auto batch = std::make_shared<std::vector<Json>>();
    eachLine(record->out, chunk, [&](std::string_view line) {
      if (line.empty() || line.find('{') == std::string_view::npos) return;
      auto event = parseJson(line);
      if (event && event->is_object()) batch->push_back(std::move(*event));
    });
    if (batch->empty()) return;

    {
      std::unique_lock lock(record->flow.lock);
      // Timed waits: once the application object is gone nobody will catch up.
      while (record->flow.inFlight >= TaskRecord::Flow::maxInFlight && !self.expired())
        record->flow.caughtUp.wait_for(lock, std::chrono::milliseconds(20));
      ++record->flow.inFlight;
    }
    mainLoop.post([self, runner, record, batch] {
      if (!self.expired()) {
        for (const auto& event : *batch) {
          auto task = record->process.lock();
          if (!task) break;
          runner->aiEvent(event, task);
        }
      }
      {
        std::lock_guard lock(record->flow.lock);
        --record->flow.inFlight;
      }
      record->flow.caughtUp.notify_all();
    });
  };
  handlers.onStderr = [record](std::string_view chunk) {
    std::lock_guard lock(record->err.lock);
    keepTail(record->err, chunk);
  };
  // The end: handled on the main thread a little later, once per launched process. No more
  // output comes after the exit handler, so the texts are decoded here, off the main thread.
  handlers.onExit = [record, self, runner, &mainLoop](platform::ProcessEnd end) {
    auto texts = std::make_shared<std::pair<std::string, std::string>>();
    {
      std::lock_guard lock(record->out.lock);
      texts->first = repairUtf8(record->out.all);
      std::string().swap(record->out.all);
    }
    {
      std::lock_guard lock(record->err.lock);
      texts->second = repairUtf8(record->err.all);
      std::string().swap(record->err.all);
    }
    std::string().swap(record->out.data);
    mainLoop.post([record, self, runner, end, texts, &mainLoop] {
      mainLoop.after(endDelay, [record, self, runner, end, texts, &mainLoop] {
        if (!self.expired()) {
          if (auto task = record->process.lock()) runner->helperEnded(task, end, texts->first, texts->second);
        }
        // The task's own files go too, even when a newer task has taken the fields.
        if (record->folder) {
          mainLoop.after(1.0, [folder = *record->folder] { folder.remove(); });
        }
      });
    });
  };

  std::string error;
  auto task = processes_.spawn(spec, std::move(handlers), &error);
  if (!task) return cannotStart(logValue(error));
  record->process = task;
  tasks_.push_back(task);
  latestTask_ = task;
  asking_ = task;

  lastStepAt_ = distantPast;
  needs_.taskBegan();
  needs_.want("think", true);
  needs_.page(host::sayCall("On it!", 60000));

  busyTimer_.cancel();
  std::weak_ptr<platform::ChildProcess> weakTask = task;
  if (b.id != "claude") {
    auto counter = std::make_shared<int>(0);
    busyTimer_ = platform::Timer(mainLoop, mainLoop.every(busyInterval, [self, runner, weakTask, counter] {
      if (!self.expired()) runner->busyTick(weakTask.lock(), *counter);
    }));
  }
  // A long task keeps a quiet sign up after its bubbles fade, until it ends.
  needs_.page(host::busyCall(true));
  taskWatch_.begin(mainLoop, [self, runner, weakTask] {
    auto t = weakTask.lock();
    if (self.expired() || !t || runner->asking_ != t) return;
    log("helper stopped at the time limit");
    t->terminate();
  });
}

void TaskRunner::askFromCommandLine(const std::string& question) {
  ask(question, false);
  if (asking_) return;
  // No task, so no end to wait for: say why (the bubble has already told of a missing agent or
  // a failed launch), and end as a failure after the usual six seconds.
  commandLine_.failed("nothing was asked: " + notStarted_);
  log("helper ask not started: " + notStarted_);
  if (notStarted_ == "the question is blank") reply("There was no question for me to ask.");
  needs_.exitStatus(1);
  loop_.after(6.0, [self = std::weak_ptr<int>(alive_), quit = needs_.quit] {
    if (!self.expired()) quit();
  });
}

void TaskRunner::stopTask() {
  if (!asking_) return;
  auto task = std::move(asking_);
  asking_.reset();
  busyTimer_.cancel();
  taskWatch_.end();
  task->terminate();
  stoppedFromMenu_ = true;
  log("task stopped from the menu");
  needs_.page(host::sayCall("OK, I stopped.", 3000));
  needs_.settle();
}

void TaskRunner::newConversation() {
  settings_.remove(key::session);
  memory_.forgetConversation();
  needs_.page(host::sayCall("Fresh start! What can I do for you?", 4000));
}

}  // namespace nk
