// Dispatching the messages the stage page posts.
#include "app/nestkin.h"

namespace nk {

// Seam: message dispatch arrives with the behaviour work.
void Nestkin::didReceiveScriptMessage(const Json&) {}

}  // namespace nk
