#include "platform/gtk/portal_talk_key.h"

#include <algorithm>

#include "base/log.h"

namespace nk::platform::gtk {

namespace {
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* talkId = "talk";
// A portal started on demand may take a moment; a missing one answers at once.
constexpr int askTimeout = 5000;  // milliseconds
}  // namespace

PortalTalkKey::~PortalTalkKey() {
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (!bus_) return;
  for (const auto& w : waiting_) g_dbus_connection_signal_unsubscribe(bus_, w.subscription);
  if (shortcutSignals_) g_dbus_connection_signal_unsubscribe(bus_, shortcutSignals_);
  if (!session_.empty()) {
    // The desktop drops the shortcut with the session.
    g_dbus_connection_call(bus_, portalName, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }
  g_object_unref(bus_);
}

int PortalTalkKey::registerKey(std::function<void(bool)> handler) {
  handler_ = std::move(handler);
  if (registered_) return 0;
  GError* error = nullptr;
  if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GVariant* version = nullptr;
  if (bus_) {
    version = g_dbus_connection_call_sync(bus_, portalName, portalPath, "org.freedesktop.DBus.Properties", "Get",
                                          g_variant_new("(ss)", shortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
                                          G_DBUS_CALL_FLAGS_NONE, askTimeout, nullptr, &error);
  }
  if (!version) {
    offered_ = false;
    log("talk key: the session offers no global-shortcuts portal (org.freedesktop.portal.GlobalShortcuts: " +
        logValue(error ? error->message : "no session bus") + ")");
    g_clear_error(&error);
    return noTalkKeyHere;
  }
  g_variant_unref(version);
  registered_ = true;
  offered_ = true;
  shortcutSignals_ = g_dbus_connection_signal_subscribe(bus_, portalName, shortcutsInterface, nullptr, portalPath,
                                                        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &PortalTalkKey::onSignal,
                                                        this, nullptr);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  std::string token = "nestkin" + std::to_string(++nextToken_);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("nestkin"));
  request("CreateSession", g_variant_new("(a{sv})", &options), token, &PortalTalkKey::sessionCreated);
  return 0;
}

void PortalTalkKey::request(const char* method, GVariant* parameters, const std::string& token,
                            void (PortalTalkKey::*then)(guint32, GVariant*)) {
  // The response comes as a signal on a request object whose path the caller can work out
  // beforehand: listen first, so that a quick answer is not missed.
  std::string sender = g_dbus_connection_get_unique_name(bus_) + 1;
  std::replace(sender.begin(), sender.end(), '.', '_');
  std::string path = std::string(portalPath) + "/request/" + sender + "/" + token;
  Waiting w;
  w.path = path;
  w.then = then;
  w.subscription = g_dbus_connection_signal_subscribe(bus_, portalName, "org.freedesktop.portal.Request", "Response",
                                                      path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      &PortalTalkKey::onResponse, this, nullptr);
  waiting_.push_back(w);
  g_dbus_connection_call(bus_, portalName, portalPath, shortcutsInterface, method, parameters, G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancel_, &PortalTalkKey::onCalled, this);
}

void PortalTalkKey::onCalled(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (answer) {
    g_variant_unref(answer);
    return;
  }
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    (void)data;
    log("talk key: the desktop's shortcut portal refused a request (" + logValue(error->message) + ")");
  }
  g_error_free(error);
}

void PortalTalkKey::onResponse(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                               GVariant* parameters, gpointer data) {
  auto* self = static_cast<PortalTalkKey*>(data);
  auto it = std::find_if(self->waiting_.begin(), self->waiting_.end(), [&](const Waiting& w) { return w.path == path; });
  if (it == self->waiting_.end() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  Waiting w = *it;
  self->waiting_.erase(it);
  g_dbus_connection_signal_unsubscribe(self->bus_, w.subscription);
  guint32 status = 0;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &status, &results);
  (self->*w.then)(status, results);
  g_variant_unref(results);
}

void PortalTalkKey::sessionCreated(guint32 status, GVariant* results) {
  const gchar* handle = nullptr;
  if (status != 0 || !g_variant_lookup(results, "session_handle", "&s", &handle) ||
      !g_variant_is_object_path(handle)) {
    log("talk key: the desktop's shortcut portal opened no session (status " + std::to_string(status) + ")");
    return;
  }
  session_ = handle;
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string("Hold to talk to your pet"));
  g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string("SHIFT+ALT+space"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", talkId, &props);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  std::string token = "nestkin" + std::to_string(++nextToken_);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options), token,
          &PortalTalkKey::shortcutsBound);
}

void PortalTalkKey::shortcutsBound(guint32 status, GVariant* results) {
  // The desktop may have let the user pick another key, or none.
  std::string trigger;
  bool bound = false;
  if (GVariant* list = status == 0 ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")) : nullptr) {
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar* id = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
      if (g_strcmp0(id, talkId) == 0) {
        bound = true;
        const gchar* described = nullptr;
        if (g_variant_lookup(props, "trigger_description", "&s", &described) && described) trigger = described;
      }
      g_variant_unref(props);
    }
    g_variant_unref(list);
  }
  if (!bound) {
    log("talk key: the desktop did not bind the talk shortcut (status " + std::to_string(status) +
        "); hold the microphone button to talk");
    return;
  }
  if (!trigger.empty()) label_ = trigger;
  log("talk key: bound through the desktop's shortcut portal" + (trigger.empty() ? "" : " as " + logValue(trigger)));
}

void PortalTalkKey::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                             GVariant* parameters, gpointer data) {
  auto* self = static_cast<PortalTalkKey*>(data);
  bool activated = g_strcmp0(signal, "Activated") == 0;
  if ((!activated && g_strcmp0(signal, "Deactivated") != 0) ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
    return;
  }
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
  if (self->session_ != session || g_strcmp0(id, talkId) != 0) return;
  // A held key is one press and one release, however the desktop repeats it.
  if (activated == self->down_) return;
  self->down_ = activated;
  if (self->handler_) self->handler_(activated);
}

}  // namespace nk::platform::gtk
