#include "platform/gtk/webview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "platform/stage_serving.h"

namespace nk::platform::gtk {

namespace {

NavigationType navigationType(WebKitNavigationType t) {
  switch (t) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER: return NavigationType::Other;
  }
  return NavigationType::Other;
}

// Where compiled content filters are kept: the folder the program named, else the user's cache.
std::filesystem::path filterStoreFolder(const std::filesystem::path& named) {
  if (!named.empty()) return named;
  return std::filesystem::path(g_get_user_cache_dir()) / "Nestkin" / "content-filters";
}

// WebKit keeps its caches and website data in folders named for the program under the user's
// cache and data folders, made readable by all; like the program's own files they are private.
void makeWebKitFoldersPrivate(const std::filesystem::path& filterStore) {
  const gchar* name = g_get_prgname();
  std::vector<std::filesystem::path> folders{filterStore.parent_path()};
  if (name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, "..") != 0 && std::strcmp(name, ".") != 0) {
    folders.push_back(std::filesystem::path(g_get_user_cache_dir()) / name);
    folders.push_back(std::filesystem::path(g_get_user_data_dir()) / name);
  }
  // Shared by WebKit for every program of this user (device id salts, storage).
  folders.push_back(std::filesystem::path(g_get_user_cache_dir()) / "webkitgtk");
  folders.push_back(std::filesystem::path(g_get_user_data_dir()) / "webkitgtk");
  for (const auto& folder : folders) {
    if (!makePrivateFolder(folder)) continue;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) != 0)
      ::chmod(folder.c_str(), 0700);
  }
}

constexpr const char* scheme = "nestkin";
constexpr const char* schemePrefix = "nestkin://";

// Which view a request of the stage's scheme comes from: the scheme is the web context's, the files
// each view's own.
std::map<WebKitWebView*, GtkWebView*>& views() {
  static std::map<WebKitWebView*, GtkWebView*> all;
  return all;
}

// Forwards the page's "nestkin:post" events to the host. It runs in the host's world of the stage
// page's own frame only: nothing else has the handler.
constexpr const char* bridgeScript = R"JS((function () {
  'use strict';
  const handler = window.webkit.messageHandlers.nestkin;
  document.addEventListener('nestkin:post', function (ev) {
    if (typeof ev.detail !== 'string') return;
    let message;
    try { message = JSON.parse(ev.detail); } catch (e) { return; }
    handler.postMessage(message);
  });
})();)JS";

// Nothing listens on port 1 of the loopback address: connections are refused at once.
constexpr const char* deadProxy = "http://127.0.0.1:1";

// The one web engine of the program: a single web process, no disk caches or stored site data
// (the stage is one local page), the smallest memory caches, and memory given back early.
WebKitWebContext* stageContext() {
  static WebKitWebContext* context = [] {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 150);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.8);  // before the lower one
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);  // never killed for its size
    webkit_memory_pressure_settings_set_poll_interval(pressure, 30);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              "memory-pressure-settings", pressure, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(c, scheme, &GtkWebView::onSchemeRequest, nullptr, nullptr);
    return c;
  }();
  return context;
}

template <typename T>
struct Pending {
  std::weak_ptr<bool> alive;
  T done;
};

}  // namespace

GtkWebView::GtkWebView(std::filesystem::path filterStore)
    : filterStore_(filterStoreFolder(filterStore)),
      content_(webkit_user_content_manager_new()),
      view_(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", stageContext(),
                                                           "user-content-manager", content_, nullptr)))) {
  makeWebKitFoldersPrivate(filterStore_);
  views()[view_] = this;
  // Connected before registering, so no message slips past.
  g_signal_connect(content_, "script-message-received::nestkin", G_CALLBACK(&GtkWebView::onMessage), this);
  // A handler of the page's own world would be one of every frame's page world too, the pet's
  // among them: it lives in a world of its own, which only the bridge enters.
  webkit_user_content_manager_register_script_message_handler_in_world(content_, "nestkin", hostWorldName);
  addBridge();
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebView::onDecidePolicy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWebView::onTerminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebView::onLoadChanged), this);
  // WebKit's own menu (back, forward, reload) has no place on the stage: the program's menu
  // opens instead.
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer data) -> gboolean {
                     auto* self = static_cast<GtkWebView*>(data);
                     if (self->onContextMenu_) self->onContextMenu_();
                     return TRUE;
                   }),
                   this);
  // A blocked navigation must leave the stage as it was, not swap in WebKit's error page.
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) -> gboolean {
                     return TRUE;
                   }),
                   nullptr);

  // WebKit opens a connection to a clicked link's server before it asks for the navigation
  // policy, past the content rules; the stage never needs the network, so every web address
  // goes to a proxy that answers nothing.
  WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view_);
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(deadProxy, nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);

  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, TRUE);
  // The stage plays no media and keeps no pages or site data.
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
}

GtkWebView::~GtkWebView() {
  *alive_ = false;
  views().erase(view_);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  if (filters_) g_object_unref(filters_);
  g_object_unref(view_);
  g_object_unref(content_);
}

void GtkWebView::addUserScript(const std::string& source, ScriptWorld world) {
  // A pet's scripts never enter the page: they are served to its frame when the page loads.
  if (world == ScriptWorld::Pet) {
    petScripts_.push_back(source);
    return;
  }
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

void GtkWebView::addBridge() {
  const gchar* page[] = {"nestkin://stage/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new_for_world(bridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, hostWorldName, page, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

void GtkWebView::removeAllUserScripts() {
  webkit_user_content_manager_remove_all_scripts(content_);
  petScripts_.clear();
  addBridge();
}

void GtkWebView::setMessageHandler(std::function<void(const nlohmann::json&)> handler) {
  onMessage_ = std::move(handler);
}

void GtkWebView::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  if (!self->onMessage_) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  nlohmann::json body;  // null for anything that has no JSON form
  if (value && !jsc_value_is_undefined(value)) {
    if (char* text = jsc_value_to_json(value, 0)) {
      // What the page posts carries pieces of what a pet's frame told it: outside input, bounded.
      if (auto parsed = parseJson(text, JsonLimits{maxStageMessage, JsonLimits{}.maxDepth})) body = std::move(*parsed);
      g_free(text);
    }
  }
  self->onMessage_(body);
}

void GtkWebView::evaluate(const std::string& js) {
  webkit_web_view_evaluate_javascript(view_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkWebView::evaluateWithResult(const std::string& js, std::function<void(std::optional<std::string>)> done) {
  using P = Pending<std::function<void(std::optional<std::string>)>>;
  auto* pending = new P{alive_, std::move(done)};
  webkit_web_view_evaluate_javascript(
      view_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<P> p(static_cast<P*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
        std::optional<std::string> out;
        if (value) {
          if (jsc_value_is_undefined(value)) {
            out = "null";
          } else if (char* text = jsc_value_to_json(value, 0)) {
            out = text;
            g_free(text);
          }
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        if (!p->alive.expired() && p->done) p->done(out);
      },
      pending);
}

void GtkWebView::compileContentRules(const std::string& identifier, const std::string& json,
                                     std::function<void(std::optional<std::string>)> done) {
  if (!filters_) filters_ = webkit_user_content_filter_store_new(filterStore_.c_str());
  struct Job {
    std::weak_ptr<bool> alive;
    GtkWebView* view;
    std::function<void(std::optional<std::string>)> done;
    std::string id;
    std::string json;
  };
  // Compiling the rules is a slow step of every start; a list compiled by an earlier start is
  // loaded instead. Its name carries a hash of the rules, so changed rules are compiled afresh.
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : json) hash = (hash ^ c) * 1099511628211ull;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(hash));
  webkit_user_content_filter_store_load(
      filters_, (identifier + suffix).c_str(), nullptr,
      [](GObject* store, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), res, nullptr);
        if (!filter) {
          if (!job->alive.expired()) job->view->saveContentRules(job->id, job->json, std::move(job->done));
          return;
        }
        if (!job->alive.expired()) webkit_user_content_manager_add_filter(job->view->content_, filter);
        webkit_user_content_filter_unref(filter);
        if (!job->alive.expired() && job->done) job->done(std::nullopt);
      },
      new Job{alive_, this, std::move(done), identifier + suffix, json});
}

void GtkWebView::saveContentRules(const std::string& id, const std::string& json,
                                  std::function<void(std::optional<std::string>)> done) {
  struct Job {
    std::weak_ptr<bool> alive;
    GtkWebView* view;
    std::function<void(std::optional<std::string>)> done;
  };
  GBytes* source = g_bytes_new(json.data(), json.size());
  webkit_user_content_filter_store_save(
      filters_, id.c_str(), source, nullptr,
      [](GObject* store, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), res, &error);
        std::optional<std::string> failure;
        if (filter) {
          if (!job->alive.expired()) webkit_user_content_manager_add_filter(job->view->content_, filter);
          webkit_user_content_filter_unref(filter);
        } else {
          failure = error && error->message ? error->message : "the rule list did not compile";
        }
        if (error) g_error_free(error);
        if (!job->alive.expired() && job->done) job->done(failure);
      },
      new Job{alive_, this, std::move(done)});
  g_bytes_unref(source);
}

void GtkWebView::loadHTML(const std::string& html) {
  const std::string js = "text/javascript";
  served_.clear();
  served_[pageAddress] = {"text/html", html, declaredPolicy(html)};
  served_[petFrameAddress] = {"text/html", petFrameHtml(petScripts_.size()), petFramePolicy};
  for (std::size_t i = 0; i < petScripts_.size(); ++i) served_[petScriptAddress(i)] = {js, petScripts_[i], ""};
  pageUri_ = std::string(schemePrefix) + pageAddress;
  ++ownLoads_;
  webkit_web_view_load_uri(view_, pageUri_.c_str());
}

const GtkWebView::Served* GtkWebView::served(const std::string& uri) const {
  if (uri.rfind(schemePrefix, 0) != 0) return nullptr;
  auto it = served_.find(uri.substr(std::strlen(schemePrefix)));
  return it == served_.end() ? nullptr : &it->second;
}

void GtkWebView::onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto it = views().find(view);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const Served* file = it != views().end() && uri ? it->second->served(uri) : nullptr;
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the stage");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(file->body.data(), file->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->body.size()));
  webkit_uri_scheme_response_set_content_type(response, file->type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // In force from the response on, before the first line of the document's scripts.
  if (!file->policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", file->policy.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void GtkWebView::setCrashHandler(std::function<void()> handler) { onCrash_ = std::move(handler); }

void GtkWebView::setNavigationPolicy(std::function<bool(NavigationType)> policy) { policy_ = std::move(policy); }

void GtkWebView::setContextMenuHandler(std::function<void()> handler) { onContextMenu_ = std::move(handler); }

gboolean GtkWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      NavigationType t = navigationType(webkit_navigation_action_get_navigation_type(action));
      // The page is ours alone: nothing in it may replace it (only the loads this view was asked
      // for), and a frame inside it may show only the stage's own frame documents (a pet's script
      // going to a blob: or data: address, say, goes nowhere).
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      const std::string to = uri ? uri : "";
      const Served* file = self->served(to);
      bool own = self->ownLoads_ > 0 && to == self->pageUri_;
      bool frame = file && file->type == "text/html" && to != self->pageUri_;
      bool allowed = (own || frame) && (self->policy_ ? self->policy_(t) : t == NavigationType::Other);
      if (allowed) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The stage never opens windows.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      break;
  }
  return FALSE;
}

void GtkWebView::ping(std::function<void()> answered) {
  using P = Pending<std::function<void()>>;
  auto* pending = new P{alive_, std::move(answered)};
  webkit_web_view_evaluate_javascript(
      view_, "0", 1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<P> p(static_cast<P*>(data));
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error))
          g_object_unref(value);
        if (error) g_error_free(error);
        if (!p->alive.expired() && p->done) p->done();
      },
      pending);
}

void GtkWebView::terminateContent() { webkit_web_view_terminate_web_process(view_); }

void GtkWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  if (event != WEBKIT_LOAD_STARTED) return;
  if (self->ownLoads_ > 0) {
    --self->ownLoads_;
    return;
  }
  // Something else got past the policy: the stage is gone, so it is loaded again.
  self->pageLost();
}

void GtkWebView::pageLost() {
  struct Call {
    std::weak_ptr<bool> alive;
    GtkWebView* view;
  };
  // Not from inside WebKit's signal: the handler loads the page again.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Call*>(p);
        if (!c->alive.expired() && c->view->onCrash_) c->view->onCrash_();
        return G_SOURCE_REMOVE;
      },
      new Call{alive_, this}, [](gpointer p) { delete static_cast<Call*>(p); });
}

void GtkWebView::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  if (self->onCrash_) self->onCrash_();
}

void GtkWebView::setSoftwareDrawing(bool on) {
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  WebKitHardwareAccelerationPolicy now = webkit_settings_get_hardware_acceleration_policy(settings);
  if (on == (now == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)) return;
  // Back to whatever the engine chose before.
  if (on) accelerated_ = now;
  webkit_settings_set_hardware_acceleration_policy(settings, on ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER : accelerated_);
}

}  // namespace nk::platform::gtk
