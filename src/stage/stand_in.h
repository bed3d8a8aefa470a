#pragma once
// A pet that misbehaves (floods its stage, or freezes it) is put aside for the rest of the run:
// the built-in Pebble stands in, and a bubble tells the user.
#include <string>

namespace nk {

class Nestkin;

namespace stage {

// The stage page stopped the current pet for posting far too much.
void petStopped(Nestkin& n);
// Pebble takes the place of `misbehaved` for this run (the user's choice stays saved); a page that
// froze is loaded again in a fresh web process even without a stand-in.
void standInFor(Nestkin& n, std::string misbehaved, bool frozen);

}  // namespace stage
}  // namespace nk
