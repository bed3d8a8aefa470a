#pragma once
// The link test's command line and how its output becomes an answer.
#include <string>
#include <vector>

namespace nk {

// The greeting the agent is asked for.
std::string linkTestPrompt(const std::string& petName);
// The argument vector (without the executable); `answerFile` is used by Codex only. The prompt
// begins with a word, never with "-", so no agent can take it for an option.
std::vector<std::string> linkTestArguments(const std::string& brain, const std::string& prompt,
                                           const std::string& answerFile);
// Gemini's JSON "response" when the output holds a JSON object, else the whole output.
std::string geminiAnswer(const std::string& out);

}  // namespace nk
