// Listening to the user and the global talk key.
#include "app/log.h"
#include "app/nestkin.h"

namespace nk {

// Seam: speech recognition is not built yet; the talk key stays unregistered.
void Nestkin::registerHotKey() {}
void Nestkin::startListening() { log("listening: not available in this build"); }
void Nestkin::stopListening(bool) {}

}  // namespace nk
