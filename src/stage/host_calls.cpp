#include "stage/host_calls.h"

#include <cmath>

#include "base/json.h"

namespace nk::host {

namespace {
std::string integer(double v) { return std::to_string(static_cast<long long>(std::trunc(v))); }
std::string text(const std::string& s) { return jsonText(Json(s)); }
}  // namespace

int moodFps(const std::string& mood) { return mood == "sleep" ? 12 : 30; }
std::string moodCall(const std::string& mood) {
  return "nestkin.mood(" + text(mood) + "); " + fpsCall(moodFps(mood));
}
std::string fpsCall(int fps) { return "nestkin.fps(" + std::to_string(fps) + ")"; }
std::string lookCall(double x, double y) { return "nestkin.look(" + integer(x) + "," + integer(y) + ")"; }
std::string lookNullCall() { return "nestkin.look(null)"; }
std::string sayCall(const std::string& t, long long ms) { return "nestkin.say(" + text(t) + ", " + std::to_string(ms) + ")"; }
std::string sayCall(const std::string& t, long long ms, const std::string& label, const std::string& action) {
  return "nestkin.say(" + text(t) + ", " + std::to_string(ms) + ", " + text(label) + ", " + text(action) + ")";
}
std::string hushCall() { return "nestkin.hush()"; }
std::string tipCall(const std::string& html, long long ms) { return "nestkin.tip(" + text(html) + ", " + std::to_string(ms) + ")"; }
std::string chatCall(bool open) { return open ? "nestkin.chat(true)" : "nestkin.chat(false)"; }
std::string heardCall(const std::string& words, int countdown) {
  return "nestkin.heard(" + text(words) + ", " + std::to_string(countdown) + ")";
}
std::string holdCall() { return "nestkin.hold()"; }
std::string listeningCall(bool on) { return on ? "nestkin.listening(true)" : "nestkin.listening(false)"; }
std::string busyCall(bool on) { return on ? "nestkin.busy(true)" : "nestkin.busy(false)"; }
std::string shapeCall(bool on) { return on ? "nestkin.shape(true)" : "nestkin.shape(false)"; }
std::string shootCall(const std::string& name) { return "nestkin.shoot(" + text(name) + ")"; }

}  // namespace nk::host
