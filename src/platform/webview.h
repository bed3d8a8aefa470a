#pragma once
// The stage's web view: user scripts, the "nestkin" message channel, evaluation, content rules.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace nk::platform {

// The page's own scripts run in the page's world; only the page can post to the host. A pet's scripts
// run in a sandboxed frame of another origin under the page's controls, sharing nothing with it.
enum class ScriptWorld { Page, Pet };

// The largest message the page may post (a mood-sheet picture is the biggest real one); a
// larger one arrives as null.
inline constexpr std::size_t maxStageMessage = 32u << 20;

enum class NavigationType { Other, LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted };

class WebView {
 public:
  virtual ~WebView() = default;
  // In the order added: page scripts at document start into the main frame, pet scripts in its frame.
  virtual void addUserScript(const std::string& source, ScriptWorld world) = 0;
  virtual void removeAllUserScripts() = 0;
  // Every message the page posts (as a "nestkin:post" event's JSON text detail), as JSON.
  virtual void setMessageHandler(std::function<void(const nlohmann::json&)> handler) = 0;
  // Evaluates a statement in the main frame's page world; results and errors are discarded.
  virtual void evaluate(const std::string& js) = 0;
  // Evaluates an expression and hands back its value as JSON text (absent on error).
  virtual void evaluateWithResult(const std::string& js,
                                  std::function<void(std::optional<std::string>)> done) = 0;
  // Compiles a content rule list and, on success, applies it to this view. `done` gets the
  // error text on failure, or nothing on success. It may be called later, on the main thread.
  virtual void compileContentRules(const std::string& identifier, const std::string& json,
                                   std::function<void(std::optional<std::string> error)> done) = 0;
  // Loads an HTML string as the page, under the security policy its <meta> element declares.
  virtual void loadHTML(const std::string& html) = 0;
  // The web content process died.
  virtual void setCrashHandler(std::function<void()> handler) = 0;
  // Has the page run a trivial statement; `answered` runs on the main thread once it has (or once
  // the evaluation failed). A page whose script never yields never answers.
  virtual void ping(std::function<void()> answered) = 0;
  // Ends the web content process; the crash handler then runs as after a crash.
  virtual void terminateContent() = 0;
  // Asked for every navigation: true allows it.
  virtual void setNavigationPolicy(std::function<bool(NavigationType)> policy) = 0;
  // A right click (or the menu key) on the page asked for a context menu; the engine's own is never shown.
  virtual void setContextMenuHandler(std::function<void()> handler) = 0;
};

}  // namespace nk::platform
