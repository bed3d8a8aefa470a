#include "stage/page_config.h"

#include "app/globals.h"
#include "behaviour/calm.h"
#include "stage/host_calls.h"

namespace nk::stage {

const std::vector<std::string> petRuntimeFiles = {"pet-kit.js", "pet-rig.js", "pet-frame.js"};

Json pageConfig(const std::string& name, const Json& options, const std::string& mode) {
  Json config = Json::object();
  config["name"] = name;
  config["options"] = options;
  config["mode"] = mode;
  config["moods"] = moodIds;
  config["fps"] = host::moodFps(mode);
  config["calmFps"] = Calm::calmFps;
  return config;
}

// jsonText gives "null" when the configuration cannot be written.
std::string configStatement(const Json& config) { return "window.NESTKIN = " + jsonText(config) + ";"; }

}  // namespace nk::stage
