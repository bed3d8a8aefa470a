#pragma once
// What the stage page and the pet's frame are told before any of their scripts run. The moods and
// the host's frame rates are the program's own facts: the page and the pet runtime read them from
// here and keep no lists of their own.
#include <string>
#include <vector>

#include "base/json.h"

namespace nk::stage {

// { name, options, mode, moods, fps, calmFps }: the pet's name and options, the mood it starts in,
// the ten moods in order, the host's rate for that mood and the rate at which the pet is calm.
Json pageConfig(const std::string& name, const Json& options, const std::string& mode);

// The statement that hands `config` to a world: "window.NESTKIN = {...};".
std::string configStatement(const Json& config);

// The pet runtime's scripts in the resources folder, in the order the pet's frame runs them: after
// three.min.js, before the pet's stage.js.
extern const std::vector<std::string> petRuntimeFiles;

}  // namespace nk::stage
