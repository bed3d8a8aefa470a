#pragma once
// The GLib main loop behind the program's loop: timers, posting from any thread, the real clock.
#include <map>
#include <memory>

#include <glib.h>

#include "platform/loop.h"

namespace nk::platform::gtk {

class GLibLoop final : public Loop {
 public:
  GLibLoop();
  ~GLibLoop() override;
  Date now() const override;
  TimerId after(double seconds, std::function<void()> fn) override;
  TimerId every(double seconds, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  void post(std::function<void()> fn) override;
  void run() override;
  void quit() override;

 private:
  struct Entry {
    guint source = 0;
    bool repeating = false;
    std::shared_ptr<std::function<void()>> fn;
  };
  TimerId add(double seconds, bool repeating, std::function<void()> fn);
  static gboolean fire(gpointer data);
  struct Fired {
    GLibLoop* loop;
    TimerId id;
  };

  GMainLoop* main_;
  bool quit_ = false;
  TimerId nextId_ = 1;
  std::map<TimerId, Entry> timers_;  // main thread only
};

}  // namespace nk::platform::gtk
