// Seam: the hook log reader and hook events arrive with the Claude Code following work.
#include "app/nestkin.h"

namespace nk {

std::vector<Json> Nestkin::readHookLines() { return {}; }
void Nestkin::startHookLog() {}
void Nestkin::checkHook() {}
void Nestkin::hook(const Json&) {}
void Nestkin::toggleClaude() {}
void Nestkin::copySetup() {}

}  // namespace nk
