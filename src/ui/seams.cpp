// Seams for the parts of the interface that are not built yet.
#include "app/log.h"
#include "app/nestkin.h"

namespace nk {

void Nestkin::menuTest() { log("menu self-test: not available in this build"); }

}  // namespace nk
