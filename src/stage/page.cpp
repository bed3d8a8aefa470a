// Assembling and loading the stage page; host calls and their queue until the page is ready.
#include "app/nestkin.h"

namespace nk {

// Seam: the page assembly and the ready queue arrive with the behaviour work.
void Nestkin::loadStage() {
  ready = false;
  pending.clear();
}

void Nestkin::js(const std::string& code) {
  if (ready) web->evaluate(code);
  else pending.push_back(code);
}

}  // namespace nk
