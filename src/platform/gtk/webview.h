#pragma once
// The stage's WebKitGTK web view: user scripts in two worlds, the "nestkin" message channel,
// evaluation, the offline content filter, the navigation policy and the crash handler.
#include <webkit2/webkit2.h>

#include "platform/webview.h"

namespace nk::platform::gtk {

// The isolated world in which a pet's own script runs.
inline constexpr const char* petWorldName = "nestkin-pet";

class GtkWebView final : public WebView {
 public:
  GtkWebView();
  ~GtkWebView() override;
  GtkWebView(const GtkWebView&) = delete;
  GtkWebView& operator=(const GtkWebView&) = delete;

  void addUserScript(const std::string& source, ScriptWorld world) override;
  void removeAllUserScripts() override;
  void setMessageHandler(std::function<void(const nlohmann::json&)> handler) override;
  void evaluate(const std::string& js) override;
  void evaluateWithResult(const std::string& js, std::function<void(std::optional<std::string>)> done) override;
  void compileContentRules(const std::string& identifier, const std::string& json,
                           std::function<void(std::optional<std::string> error)> done) override;
  void loadHTML(const std::string& html) override;
  // Also called when the page was replaced by anything but a load of our own.
  void setCrashHandler(std::function<void()> handler) override;
  void setNavigationPolicy(std::function<bool(NavigationType)> policy) override;
  void setContextMenuHandler(std::function<void()> handler) override;
  void ping(std::function<void()> answered) override;
  void terminateContent() override;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }

 private:
  void saveContentRules(const std::string& id, const std::string& json,
                        std::function<void(std::optional<std::string>)> done);
  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void pageLost();

  WebKitUserContentManager* content_;
  WebKitWebView* view_;
  WebKitUserContentFilterStore* filters_ = nullptr;
  std::function<void(const nlohmann::json&)> onMessage_;
  std::function<void()> onCrash_;
  std::function<bool(NavigationType)> policy_;
  std::function<void()> onContextMenu_;
  // Loads this view was asked for and has not yet started: only these may replace the page.
  int ownLoads_ = 0;
  // Lets late asynchronous completions find out that the view is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nk::platform::gtk
