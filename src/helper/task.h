#pragma once
// One helper task: its output accumulators and the command line each agent gets.
#include <filesystem>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "helper/task_folder.h"
#include "platform/process.h"

namespace nk {

// The bytes of one output pipe. The reading thread appends; the main thread takes `all` at the end.
struct Box {
  std::string data;  // received but not yet split into lines (standard output only)
  bool skipping = false;  // dropping an over-long line up to its LF (standard output only)
  std::string all;   // what is kept of the output (see the limits below), guarded by `lock`
  std::mutex lock;
};

// What is held from an agent, whatever it sends: an event line longer than this is dropped;
// of standard output the first bytes are kept (an answer lies there), of standard error the last
// (where the reason for a failure is).
inline constexpr std::size_t maxAgentLine = 8u << 20;
inline constexpr std::size_t maxKeptStdout = 8u << 20;
inline constexpr std::size_t maxKeptStderr = 64u << 10;

// Appends standard output bytes to the box's `all`, up to `maxKeptStdout` in total.
void keepHead(Box& box, std::string_view chunk);
// Appends standard error bytes to the box's `all`, keeping at most the last `maxKeptStderr`.
void keepTail(Box& box, std::string_view chunk);
// Adds standard output bytes to the box's `data` and hands each line they complete (without its
// LF) to `each`, in order. No line longer than `maxAgentLine` is held or handed on.
void eachLine(Box& box, std::string_view chunk, const std::function<void(std::string_view)>& each);

// What a launched task keeps for itself, so that its end never reaches into a newer task.
struct TaskRecord {
  std::weak_ptr<platform::ChildProcess> process;  // set on the main thread right after the launch
  Box out;
  Box err;
  std::optional<std::filesystem::path> answerFile;  // Codex only
  std::optional<TaskFolder> folder;  // the task's private files, removed after its end
  // However the task went (the program quitting with it too), its files go with its record.
  ~TaskRecord() {
    if (folder) folder->remove();
  }
  // Batches of events handed to the main thread and not yet handled there.
  struct Flow {
    static constexpr int maxInFlight = 2;
    std::mutex lock;
    std::condition_variable caughtUp;
    int inFlight = 0;
  } flow;
};

// Everything an agent's command line depends on.
struct LaunchPlan {
  std::string brain;     // "claude", "codex", "gemini"; anything else is Claude Code
  std::string question;  // trimmed
  std::string persona;   // Claude Code: persona without the conversation; others: the whole prompt
  std::vector<std::string> folders;  // paths, the work folder first
  std::vector<std::string> privatePaths;  // Claude Code's patterns
  std::vector<std::filesystem::path> ownFolders;  // this program's own, denied like the secrets
  std::string policyFile;  // Gemini CLI
  bool canEdit = true;
  bool canRun = false;
  std::optional<std::string> resume;  // Claude Code session to continue
  std::string answerFile;             // Codex
  // Too long for one argument: the prompt (Codex, Gemini) or the question (Claude Code) is read
  // from standard input instead, and Claude Code reads the persona from this file.
  bool promptOnStdin = false;
  std::string personaFile;
};

// The kernel refuses a single argument of 128 KiB or more; anything longer than this goes by file.
inline constexpr std::size_t maxArgument = 100000;

// An id a CLI issued for a conversation: only the shape they issue (a UUID) is ever passed back.
bool validSessionId(const std::string& id);

// The argument vector (without the executable) for a task.
std::vector<std::string> agentArguments(const LaunchPlan& plan);

// The stored Claude Code session, when it is fresh and belongs to this work folder.
std::optional<std::string> resumableSession(const Settings& settings, Date now, const std::string& workFolder);

}  // namespace nk
