// Seam: the mood queue, idle life, pointer attention and chatter arrive with the behaviour work.
#include "app/nestkin.h"

namespace nk {

void Nestkin::want(const std::string&, std::optional<std::pair<std::string, double>>, bool) {}
void Nestkin::schedule(bool) {}
void Nestkin::applyNext() {}
void Nestkin::play(const std::string&, double) {}
void Nestkin::tick() {}
void Nestkin::nap() {}
void Nestkin::settle(Date) {}
void Nestkin::wake() {}
std::pair<std::string, double> Nestkin::pickActivity() { return {"walk", 8.0}; }
void Nestkin::followMouse() {}
void Nestkin::feelStroke(double) {}
std::string Nestkin::nextLine() { return lines.front(); }

}  // namespace nk
