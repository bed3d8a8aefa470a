#pragma once
// Fixture for the stage and behaviour tests: a pet of our own, and an application object whose
// window and page are ready but which runs none of the start-up timers, so that only what a test
// arms (or calls) happens, at exact virtual times.
#include <algorithm>
#include <deque>
#include <limits>

#include "support.h"
#include "stage/host_calls.h"

namespace nk::test {

// Random draws given exactly: halfOpen hands back `rs` as they are; closed and index take
// fractions as ScriptedRandom does.
class ExactRandom final : public Random {
 public:
  std::deque<double> rs;
  std::deque<double> fractions;
  double fallback = 0.5;
  double closed(double lo, double hi) override { return lo + next() * (hi - lo); }
  double halfOpen(double total) override {
    if (rs.empty()) return fallback * total;
    double r = rs.front();
    rs.pop_front();
    return r;
  }
  std::size_t index(std::size_t n) override {
    auto i = static_cast<std::size_t>(next() * static_cast<double>(n));
    return i >= n ? n - 1 : i;
  }

 private:
  double next() {
    if (fractions.empty()) return fallback;
    double f = fractions.front();
    fractions.pop_front();
    return f;
  }
};

class LifeTest : public ReadyTest {
 protected:
  Date t0;

  // Each object starts with an empty log and its own time zero.
  Nestkin& bare(std::vector<std::string> args = {}) override {
    ReadyTest::bare(std::move(args));
    fs::remove(globals().supportDir / "desktop.log");
    t0 = clock().now();
    return *app;
  }

  // Puts the pet in a mood that began `ago` seconds before now, with nothing queued.
  void showing(const std::string& mood, double ago) {
    app->behaviour.showing(mood, addSeconds(clock().now(), -ago));
  }

  Date T(double seconds) const { return addSeconds(t0, seconds); }
  // Runs the virtual clock to t0 + seconds.
  void at(double seconds) { clock().advance(secondsBetween(clock().now(), T(seconds))); }

  // Checks that `mood` is shown first at exactly t0 + seconds (not a microsecond before).
  void expectShownAt(const std::string& mood, double seconds) {
    at(seconds - 1e-6);
    EXPECT_NE(app->behaviour.mood(), mood) << "already at " << seconds << " s - 1 us";
    at(seconds);
    EXPECT_EQ(app->behaviour.mood(), mood) << "at " << seconds << " s";
    EXPECT_EQ(app->behaviour.moodSince(), T(seconds)) << mood;
  }

  std::vector<std::string> calls() { return page().evaluated; }
  std::vector<std::string> callsStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : page().evaluated) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
  std::vector<std::string> moodCalls() { return callsStarting("nestkin.mood("); }
  std::vector<std::string> queued() {
    std::vector<std::string> out;
    for (const auto& e : app->behaviour.queue().entries()) out.push_back(e.mood);
    return out;
  }
  int count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
};

}  // namespace nk::test
