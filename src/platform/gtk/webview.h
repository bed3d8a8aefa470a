#pragma once
// The stage's WebKitGTK web view: the files of the stage served under its own "nestkin:" scheme,
// user scripts, the "nestkin" message channel, evaluation, the offline content filter, the
// navigation policy and the crash handler.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/webview.h"

namespace nk::platform::gtk {

// The script world that alone holds the host's message handler: a world of the stage page's frame
// only, which forwards what the page dispatches as "nestkin:post" events. The page's own world has
// no handler, so no frame inside the page (where a pet draws) has one either.
inline constexpr const char* hostWorldName = "nestkin-host";

class GtkWebView final : public WebView {
 public:
  // `filterStore`: where compiled content filters are kept (empty: the user's cache folder).
  explicit GtkWebView(std::filesystem::path filterStore);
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
  // Whether the page is drawn by the web engine's own software path instead of its accelerated
  // compositing. A window cut by an X shape needs the former: the accelerated picture of a shaped
  // window lacks its top rows.
  void setSoftwareDrawing(bool on);
  // Answers a request of the stage's scheme with the file the requesting view serves there.
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer);

 private:
  void saveContentRules(const std::string& id, const std::string& json,
                        std::function<void(std::optional<std::string>)> done);
  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void pageLost();
  void addBridge();
  // A file of the stage, served at "nestkin://" + its address.
  struct Served {
    std::string type;
    std::string body;
    std::string policy;  // Content-Security-Policy, or empty
  };
  // The file served at a "nestkin://" address, or nothing.
  const Served* served(const std::string& uri) const;
  WebKitHardwareAccelerationPolicy accelerated_ = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;

  std::filesystem::path filterStore_;
  WebKitUserContentManager* content_;
  WebKitWebView* view_;
  WebKitUserContentFilterStore* filters_ = nullptr;
  std::function<void(const nlohmann::json&)> onMessage_;
  std::function<void()> onCrash_;
  std::function<bool(NavigationType)> policy_;
  std::function<void()> onContextMenu_;
  // Loads this view was asked for and has not yet started: only these may replace the page.
  int ownLoads_ = 0;
  std::vector<std::string> petScripts_;
  std::map<std::string, Served> served_;  // by address
  std::string pageUri_;
  // Lets late asynchronous completions find out that the view is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nk::platform::gtk
