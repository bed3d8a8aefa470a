#pragma once
// The helper's tasks: starting the chosen agent with a question, following its progress, its end
// and its answer, the "still working" sign and the time limit, the replies the user sees.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "base/json.h"
#include "base/types.h"
#include "helper/brains.h"
#include "helper/command_line_ask.h"
#include "helper/memory.h"
#include "helper/places.h"
#include "helper/task_watch.h"
#include "helper/whole_answer.h"
#include "platform/loop.h"
#include "platform/process.h"

namespace nk {

// What the tasks ask of the rest of the program.
struct TaskRunnerNeeds {
  std::function<void(const std::string& mood, bool now)> want;  // queue a mood
  std::function<void(const std::string& mood, double hold)> play;  // show one at once
  std::function<void(const std::string& call)> page;  // a host call for the page (a bubble)
  std::function<void(const std::string& text)> speak;
  std::function<void()> settle;     // back to idle life
  std::function<void()> taskBegan;  // idle life and speech give way to the task
  std::function<void(Date until)> quietHooks;  // the hook log's moods wait until then
  std::function<void()> quit;
  std::function<void(int status)> exitStatus;
  std::function<std::string()> petName;
};

class TaskRunner {
 public:
  // `forCommandLine`: the program was started to ask one question ("--ask") and ends after it.
  TaskRunner(platform::Loop& loop, platform::Processes& processes, HelperPlaces places, Settings& settings,
             Brains& brains, Memory& memory, bool forCommandLine, TaskRunnerNeeds needs);
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Asks the chosen agent; a running task is stopped first. `notStarted()` says why no task
  // started (empty when one did).
  void ask(const std::string& text, bool spoken);
  const std::string& notStarted() const { return notStarted_; }
  // The "--ask" question: asked, and when no task starts, told, logged and ended with status 1.
  void askFromCommandLine(const std::string& question);
  void stopTask();
  void newConversation();

  // The running task (nothing when none is), every launched one whose end is not handled yet.
  const std::shared_ptr<platform::ChildProcess>& asking() const { return asking_; }
  const std::vector<std::shared_ptr<platform::ChildProcess>>& tasks() const { return tasks_; }
  // Follows `task` (started elsewhere, and kept by its starter) as the current task of agent
  // `brain`, as if just launched with `question` (spoken or typed).
  void follow(const std::shared_ptr<platform::ChildProcess>& task, const std::string& brain,
              const std::string& question = {}, bool spoken = false);
  // The agent of the latest task ("claude", "codex", "gemini").
  const std::string& askingBrain() const { return askingBrain_; }
  // The current task's outcome was shown (an answer, or why there is none).
  bool gotAnswer() const { return gotAnswer_; }
  // The latest question, and whether it was spoken (its answer is then spoken too).
  const std::string& lastAsk() const { return lastAsk_; }
  bool spokenAsk() const { return spokenAsk_; }
  // Codex's answer file of the current task, until its end.
  const std::optional<std::filesystem::path>& lastMessageFile() const { return lastMessageFile_; }
  // The "still working" steps of agents that tell little of their progress.
  bool busyTimerRunning() const { return busyTimer_.armed(); }
  Date lastStepAt() const { return lastStepAt_; }
  CommandLineAsk& commandLine() { return commandLine_; }
  const WholeAnswer& wholeAnswer() const { return wholeAnswer_; }

  // A line of the agent's output (a JSON event) of `task`; only the current task's count.
  void aiEvent(const Json& event, const std::shared_ptr<platform::ChildProcess>& task);
  // The end of `task`, with its output (standard output, standard error).
  void helperEnded(const std::shared_ptr<platform::ChildProcess>& task, platform::ProcessEnd end,
                   const std::string& out, const std::string& errText);

  // Shows a reply in a bubble (held for its reading time), with a mood; spoken when asked so.
  void reply(const std::string& text, bool happy = false);
  // An answer: its "REMEMBER:" lines are remembered, the rest noted in the conversation and shown.
  void finishAnswer(const std::string& text);
  void needSignIn();
  void needLink();
  static bool signInTrouble(const std::string& text);
  // A bubble of the helper's stays up until then (idle chatter waits).
  Date answerUntil() const { return answerUntil_; }
  void holdBubble(Date until) { answerUntil_ = until; }
  // The persona a task gets now (with the conversation so far when `recent`).
  std::string persona(bool recent) const;

 private:
  void claudeEvent(const Json& event);
  void codexEvent(const Json& event);
  void step(const std::string& mood, const std::string& text);
  // The body of the busy timer: `counter` belongs to the timer of that one task.
  void busyTick(const std::shared_ptr<platform::ChildProcess>& task, int& counter);
  std::vector<std::filesystem::path> folders() const;
  Date now() const { return loop_.now(); }

  platform::Loop& loop_;
  platform::Processes& processes_;
  const HelperPlaces places_;
  Settings& settings_;
  Brains& brains_;
  Memory& memory_;
  const bool forCommandLine_;
  TaskRunnerNeeds needs_;

  std::string askingBrain_ = "claude";
  std::string lastAsk_;
  std::optional<std::filesystem::path> lastMessageFile_;
  platform::Timer busyTimer_;
  Date lastStepAt_ = distantPast;
  std::shared_ptr<platform::ChildProcess> asking_;
  // Every launched agent whose end has not been handled yet (going away with the object stops
  // them), and the latest launch: only its end may touch the current task's fields.
  std::vector<std::shared_ptr<platform::ChildProcess>> tasks_;
  std::weak_ptr<platform::ChildProcess> latestTask_;
  bool stoppedFromMenu_ = false;  // the latest task's stop was already told to the user
  TaskWatch taskWatch_;
  CommandLineAsk commandLine_;  // what the "--ask" question came to
  bool gotAnswer_ = false;
  bool spokenAsk_ = false;
  Date answerUntil_ = distantPast;
  WholeAnswer wholeAnswer_;  // the latest reply, for its bubble's "Show all"
  std::string notStarted_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // what the processes' handlers reach
};

}  // namespace nk
