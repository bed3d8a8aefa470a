#pragma once
// The talk key through the desktop's global-shortcuts portal (org.freedesktop.portal.GlobalShortcuts),
// for Wayland sessions, where no program may grab a key for itself.
#include <gio/gio.h>

#include <string>
#include <vector>

#include "platform/talk_key.h"

namespace nk::platform::gtk {

class PortalTalkKey final : public TalkKey {
 public:
  PortalTalkKey() = default;
  ~PortalTalkKey() override;
  PortalTalkKey(const PortalTalkKey&) = delete;
  PortalTalkKey& operator=(const PortalTalkKey&) = delete;
  // 0 when the session's portal offers global shortcuts (the desktop may still ask the user, and
  // the answer is logged), noTalkKeyHere when it does not.
  int registerKey(std::function<void(bool pressed)> handler) override;
  std::string label() const override { return label_; }
  bool offered() const override { return offered_; }

 private:
  // Sends a portal request and calls `then` with its response (status, results) once it comes.
  void request(const char* method, GVariant* parameters, const std::string& token,
               void (PortalTalkKey::*then)(guint32, GVariant*));
  void sessionCreated(guint32 status, GVariant* results);
  void shortcutsBound(guint32 status, GVariant* results);
  static void onSignal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                       const gchar* signal, GVariant* parameters, gpointer self);
  static void onResponse(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self);

  static void onCalled(GObject* bus, GAsyncResult* result, gpointer self);

  GDBusConnection* bus_ = nullptr;
  // Cancelled when this object goes, so that no answer comes back to it afterwards.
  GCancellable* cancel_ = g_cancellable_new();
  std::function<void(bool)> handler_;
  std::string label_ = "Shift-Alt-Space";
  std::string session_;
  bool offered_ = true;
  bool registered_ = false;
  bool down_ = false;
  guint shortcutSignals_ = 0;
  // One response subscription per request still waiting, by request path.
  struct Waiting {
    std::string path;
    guint subscription = 0;
    void (PortalTalkKey::*then)(guint32, GVariant*) = nullptr;
  };
  std::vector<Waiting> waiting_;
  int nextToken_ = 0;
};

}  // namespace nk::platform::gtk
