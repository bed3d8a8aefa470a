#pragma once
// The link test: runs the chosen agent once with a greeting prompt and gives a verdict: linked
// (with the agent's greeting), not signed in, or not working. The agent runs as a child process
// whose output is read while it runs; the verdict comes on the main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "helper/brains.h"
#include "platform/loop.h"
#include "platform/process.h"

namespace nk {

// The greeting the agent is asked for.
std::string linkTestPrompt(const std::string& petName);
// The argument vector (without the executable); `answerFile` is used by Codex only. The prompt
// begins with a word, never with "-", so no agent can take it for an option.
std::vector<std::string> linkTestArguments(const std::string& brain, const std::string& prompt,
                                           const std::string& answerFile);
// Gemini's JSON "response" when the output holds a JSON object, else the whole output.
std::string geminiAnswer(const std::string& out);

struct LinkVerdict {
  enum class Outcome { Linked, NotSignedIn, Failed };
  Outcome outcome = Outcome::Failed;
  Brain brain;         // the agent tested
  std::string answer;  // its greeting (trimmed)
  std::string errText;  // what it wrote on standard error (its last part)
};

// Sorts a run's outcome: a clean exit with an answer is linked; sign-in trouble in the answer or
// the errors is "not signed in"; anything else failed.
LinkVerdict::Outcome linkOutcome(bool ok, const std::string& answer, const std::string& errText);

class LinkTest {
 public:
  // `home`: where the agent runs; `runtimeDir`: where a run keeps its private answer file.
  LinkTest(platform::Loop& loop, platform::Processes& processes, std::filesystem::path home,
           std::filesystem::path runtimeDir);
  LinkTest(const LinkTest&) = delete;
  LinkTest& operator=(const LinkTest&) = delete;

  // Runs `bin` as agent `brain` with a greeting for `petName`; `then` gets the verdict on the
  // main thread (also when the agent could not be started at all). Nothing comes once the test
  // object is gone; its runs are stopped then.
  void run(const Brain& brain, const std::string& bin, const std::string& petName,
           std::function<void(const LinkVerdict&)> then);
  // Runs that have not given their verdict yet.
  const std::vector<std::shared_ptr<platform::ChildProcess>>& running() const { return runs_; }
  // How long one run may take before it is stopped (and failed); tests shorten it.
  double limit = 120.0;

 private:
  platform::Loop& loop_;
  platform::Processes& processes_;
  std::filesystem::path home_;
  std::filesystem::path runtimeDir_;
  std::vector<std::shared_ptr<platform::ChildProcess>> runs_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace nk
