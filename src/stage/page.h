#pragma once
// The stage page as the host sees it: loading it into the pet window's web view, the host calls
// that wait until it is ready, and the watchdog that notices a page that stopped answering.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/types.h"
#include "platform/loop.h"
#include "platform/webview.h"

namespace nk::stage {

// What one page is made of: the pet's name, options and folder, and the mood it starts in.
struct PageContent {
  std::string name;
  Json options;
  std::filesystem::path petDir;
  std::string mood;
};

class Page {
 public:
  // `unresponsive` runs when a ping went unanswered too long.
  Page(platform::Loop& loop, std::function<void()> unresponsive);
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // The view the page lives in: the pet window's, once there is one.
  void attach(platform::WebView* view) { web_ = view; }
  platform::WebView* web() const { return web_; }

  // Loads a fresh page (the scripts from `resources` and the pet's folder); until it says it is
  // ready, host calls wait.
  void load(const PageContent& content, const std::filesystem::path& resources);
  // A host call: evaluated at once by a ready page, else queued.
  void js(const std::string& code);
  // The page answered its load: `first` is evaluated, then what waited, in order.
  void opened(const std::string& first);
  bool ready() const { return ready_; }
  // The calls waiting for the page; the oldest go first once there are `maxPending`.
  const std::vector<std::string>& pending() const { return pending_; }
  static constexpr std::size_t maxPending = 1000;

  // The offline rule list is in force.
  bool offline() const { return offline_; }
  void setOffline() { offline_ = true; }

  // The watchdog: a ping every few seconds; `unresponsive` once one waited too long.
  void startWatchdog();
  void watchdogTick();  // the timer's body
  // Pings sent so far are waited for no more (a new page, a pet put aside).
  void forgetPings();
  bool pingWaiting() const { return pings_->sentAt.has_value(); }

 private:
  struct Pings {
    std::optional<Date> sentAt;  // set while a ping waits for its answer
    int generation = 0;          // answers to pings from before the last page load are ignored
  };

  platform::Loop& loop_;
  std::function<void()> unresponsive_;
  platform::WebView* web_ = nullptr;
  bool offline_ = false;
  bool ready_ = false;
  std::vector<std::string> pending_;
  platform::Timer watchdog_;
  // Shared with the answers of pings in flight, which may come after the page went away.
  std::shared_ptr<Pings> pings_ = std::make_shared<Pings>();
};

}  // namespace nk::stage
