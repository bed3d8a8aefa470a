#pragma once
// The global talk key (Shift-Alt-Space): press and release, autorepeat suppressed.
#include <functional>
#include <string>

namespace nk::platform {

// What registering answers where the desktop offers no way at all to hear a global key (a Wayland
// session without the global-shortcuts portal).
inline constexpr int noTalkKeyHere = -3;

class TalkKey {
 public:
  virtual ~TalkKey() = default;
  // `handler` gets true on press and false on release, on the main thread. Returns 0 when the key
  // is registered, else the status that refused it (another program holds the key, no display).
  virtual int registerKey(std::function<void(bool pressed)> handler) = 0;
  // How the key is named to the user.
  virtual std::string label() const = 0;
  // False once registering found that this desktop offers no global key at all.
  virtual bool offered() const { return true; }
};

}  // namespace nk::platform
