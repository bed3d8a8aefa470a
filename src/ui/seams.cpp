// Seams for the parts of the interface that are not built yet.
#include "app/log.h"
#include "app/nestkin.h"

namespace nk {

void Nestkin::openLinkWindow() { log("helper settings window: not available in this build"); }
void Nestkin::testLink() { log("link test: not available in this build"); }

}  // namespace nk
