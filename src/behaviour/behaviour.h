#pragma once
// The pet's behaviour: the mood queue, idle life with its naps, calm while nobody attends, the
// pointer and petting, and chatter. It owns that state and its timers; what it needs from the rest
// of the program (the page, the window, an agent being followed) comes through `Behaviour::Hooks`,
// so that it can be made and driven alone on the headless backend's virtual clock.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/types.h"
#include "behaviour/calm.h"
#include "behaviour/chatter.h"
#include "behaviour/idle_life.h"
#include "behaviour/mood_queue.h"
#include "behaviour/pointer.h"
#include "platform/loop.h"
#include "platform/screens.h"

namespace nk {

class Behaviour {
 public:
  struct Hooks {
    // The factor on naps and idle waits (--quick lives ten times faster); 1 when not given.
    std::function<double()> pace;
    // Tells the page a mood is shown now (its call carries the mood's own rate).
    std::function<void(const std::string& mood)> showMood;
    // Whether the page draws what it is told now (ready, and no mood sheet being made).
    std::function<bool()> drawsLive;
    // Tells the page a new rate to draw at.
    std::function<void(int fps)> drawAt;
    // Whether the pet follows the pointer now (its page ready and shown, not dragged, no mood
    // sheet being made), and where its window is.
    std::function<bool()> followsPointer;
    std::function<Rect()> frame;
    // Tells the page where to look, in window coordinates; nothing: look around by itself.
    std::function<void(std::optional<Point> at)> look;
    // The mood a followed agent keeps the pet in; nothing while no agent is followed.
    std::function<std::optional<std::string>()> agentMood;
    // Asked each free tick: true while a followed agent holds idle life back. It may end the
    // following (an agent quiet too long) and start a nap itself.
    std::function<bool(Date now)> agentHolds;
    // The pet was sent to sleep: following an agent no longer holds it.
    std::function<void()> agentLetGo;
    // Attention came: the pointer is looked for at the full rate again.
    std::function<void()> attended;
  };

  Behaviour(platform::Loop& loop, platform::Screens& screens, Hooks hooks);
  Behaviour(const Behaviour&) = delete;
  Behaviour& operator=(const Behaviour&) = delete;

  // ---- mood queue ----
  const std::string& mood() const { return mood_; }
  Date moodSince() const { return moodSince_; }
  const MoodQueue& queue() const { return queue_; }
  bool applyPending() const { return applyTimer_.armed(); }
  bool followUpPending() const { return followUp_.armed(); }
  // Every request for a mood goes through want or play; only applyNext changes the mood shown.
  // `then`: a follow-up mood and its delay; `now`: drop what waits and skip the minimum time.
  void want(const std::string& mood, std::optional<std::pair<std::string, double>> then = std::nullopt,
            bool now = false);
  // Shows `mood` at once and pins it for `hold` seconds against idle life ("sleep" starts a nap).
  void play(const std::string& mood, double hold);
  // Takes `mood` as shown since `since`, the page not told (a new page starts with it).
  void showing(const std::string& mood, Date since);
  // Idle life leaves the mood shown alone for `seconds`.
  void pinFor(double seconds);

  // ---- idle life ----
  const IdleLife& life() const { return life_; }
  IdleLife& life() { return life_; }
  // The start-up greeting: hello for 3.6 s, and the first stretch awake.
  void start();
  // Once a second, while nothing else (a task, a mood sheet) holds the pet.
  void tick(Date now);
  void nap();
  void settle(Date now);
  void wake();
  std::pair<std::string, double> pickActivity();
  // A task began: no pin, activity or nap stands in its way.
  void taskBegan();
  // An agent's event arrived: attention, and its mood overrides any pin, idle activity or nap.
  void agentEvent();

  // ---- calm while nobody attends ----
  const Calm& calm() const { return calm_; }
  // Someone attends to the pet now, or until `until`: it is drawn at its full rate again.
  void attention(std::optional<Date> until = std::nullopt);
  // Tells the page the rate to draw at when calm (or its end) changed it.
  void paceDrawing();
  // A new page was told the mood shown, with that mood's rate.
  void moodToldAgain();

  // ---- pointer and petting ----
  const Petting& petting() const { return petting_; }
  Petting& petting() { return petting_; }
  // The pointer poll: tells the page where to look, and feels strokes over the pet.
  void followMouse();
  void feelStroke(double x);
  // The page says whether the pointer is over the picture.
  void pointerOver(bool on);
  // The window moved under the pointer: the next poll tells the page again.
  void forgetPointer() { petting_.lastMouse = Petting::unknown; }

  // ---- chatter ----
  const Chatter& chatter() const { return chatter_; }
  Chatter& chatter() { return chatter_; }
  std::string nextLine();

 private:
  platform::Loop& loop_;
  platform::Screens& screens_;
  Hooks hooks_;

  std::string mood_ = "hello";
  Date moodSince_;
  MoodQueue queue_;
  platform::Timer applyTimer_;
  platform::Timer followUp_;
  IdleLife life_;
  Calm calm_;
  Petting petting_;
  Chatter chatter_;

  Date now() const { return loop_.now(); }
  double pace() const { return hooks_.pace ? hooks_.pace() : 1.0; }
  void schedule(bool now = false);
  void applyNext();
};

}  // namespace nk
