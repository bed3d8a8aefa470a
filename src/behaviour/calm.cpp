// The calm pet: what counts as attention, and the rate the page draws at.
#include "app/globals.h"
#include "behaviour/behaviour.h"
#include "stage/host_calls.h"

namespace nk {

void Behaviour::attention(std::optional<Date> until) {
  Date t = now();
  bool wasCalm = calm_.calm(t);
  calm_.attend(until.value_or(t));
  // The long wait of a calm idle life ends with it.
  if (wasCalm && !calm_.calm(t) && secondsBetween(t, life_.nextActivity) > 40 * pace()) {
    life_.nextActivity = addSeconds(t, rand(18, 40) * pace());
  }
  paceDrawing();
  // The pointer is followed at the full rate again.
  if (hooks_.attended) hooks_.attended();
}

void Behaviour::paceDrawing() {
  // A page not ready yet gets the mood's own rate with the handshake; a mood sheet draws as it is.
  if (hooks_.drawsLive && !hooks_.drawsLive()) return;
  if (auto fps = calm_.rateChange(now(), mood_, moodSince_, host::moodFps(mood_))) {
    if (hooks_.drawAt) hooks_.drawAt(*fps);
  }
}

void Behaviour::moodToldAgain() { calm_.told(host::moodFps(mood_)); }

}  // namespace nk
