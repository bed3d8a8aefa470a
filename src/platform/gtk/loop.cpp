#include "platform/gtk/loop.h"

#include <cmath>

#include <gtk/gtk.h>

namespace nk::platform::gtk {

GLibLoop::GLibLoop() : main_(g_main_loop_new(nullptr, FALSE)) {}

GLibLoop::~GLibLoop() {
  for (auto& [id, e] : timers_) g_source_remove(e.source);
  timers_.clear();
  g_main_loop_unref(main_);
}

Date GLibLoop::now() const { return Date{std::chrono::microseconds{g_get_real_time()}}; }

TimerId GLibLoop::add(double seconds, bool repeating, std::function<void()> fn) {
  TimerId id = nextId_++;
  auto ms = static_cast<guint>(std::max(0.0, std::round(seconds * 1000.0)));
  auto* fired = new Fired{this, id};
  guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &GLibLoop::fire, fired,
                                    [](gpointer p) { delete static_cast<Fired*>(p); });
  timers_[id] = Entry{source, repeating, std::make_shared<std::function<void()>>(std::move(fn))};
  return id;
}

gboolean GLibLoop::fire(gpointer data) {
  auto* fired = static_cast<Fired*>(data);
  GLibLoop* self = fired->loop;
  auto it = self->timers_.find(fired->id);
  if (it == self->timers_.end()) return G_SOURCE_REMOVE;
  // Hold the call while it runs: it may cancel or replace its own timer.
  auto fn = it->second.fn;
  bool repeating = it->second.repeating;
  if (!repeating) self->timers_.erase(it);
  (*fn)();
  if (!repeating) return G_SOURCE_REMOVE;
  return self->timers_.count(fired->id) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

TimerId GLibLoop::after(double seconds, std::function<void()> fn) { return add(seconds, false, std::move(fn)); }

TimerId GLibLoop::every(double seconds, std::function<void()> fn) { return add(seconds, true, std::move(fn)); }

void GLibLoop::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  guint source = it->second.source;
  timers_.erase(it);
  // A source removed from inside its own call is safe; GLib finishes the dispatch first.
  if (GSource* s = g_main_context_find_source_by_id(nullptr, source)) g_source_destroy(s);
}

void GLibLoop::post(std::function<void()> fn) {
  // g_idle_add is safe from any thread; default priority keeps posts ahead of redraws.
  auto* call = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      call, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void GLibLoop::run() {
  if (quit_) return;
  g_main_loop_run(main_);
}

void GLibLoop::quit() {
  quit_ = true;
  g_main_loop_quit(main_);
  // A modal dialog (an alert, the file chooser) runs a loop of its own inside this one, and the
  // program cannot end until it returns: each open dialog is answered as if closed.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) g_object_ref(w->data);
  for (GList* w = windows; w; w = w->next) {
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
  }
  g_list_free_full(windows, g_object_unref);
}

}  // namespace nk::platform::gtk
