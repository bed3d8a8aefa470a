// The calm pet: what counts as attention, and the rate the page draws at.
#include "app/globals.h"
#include "app/nestkin.h"
#include "stage/host_calls.h"

namespace nk {

void Nestkin::attention(std::optional<Date> until) {
  Date t = now();
  bool wasCalm = calm.calm(t);
  calm.attend(until.value_or(t));
  // The long wait of a calm idle life ends with it.
  if (wasCalm && !calm.calm(t) && secondsBetween(t, nextActivity) > 40 * pace()) {
    nextActivity = addSeconds(t, rand(18, 40) * pace());
  }
  paceDrawing();
  // The pointer is followed at the full rate again.
  updatePolling();
}

void Nestkin::paceDrawing() {
  // A page not ready yet gets the mood's own rate with the handshake; a mood sheet draws as it is.
  if (!ready || shooting) return;
  if (auto fps = calm.rateChange(now(), mood, moodSince, host::moodFps(mood))) js(host::fpsCall(*fps));
}

}  // namespace nk
