#pragma once
// The one table from an agent's tool to a mood and a short status line. It serves both the pet's
// own helper tasks (the status bubble) and following an agent's session through its hooks (the
// mood), for the tool names of Claude Code, Codex and Gemini CLI alike.
#include <string>

#include "base/json.h"

namespace nk {

struct ToolStep {
  std::string mood;
  std::string text;  // the status line, "…" being U+2026
};

// The step for a tool use: `name` as the agent calls the tool, `input` its arguments (an object,
// possibly empty). Names are compared exactly.
ToolStep toolStep(const std::string& name, const Json& input);

}  // namespace nk
