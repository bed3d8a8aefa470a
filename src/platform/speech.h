#pragma once
// Speech out (a synthesiser) and speech in (a recogniser fed by the microphone).
#include <functional>
#include <optional>
#include <string>

namespace nk::platform {

class SpeechOut {
 public:
  virtual ~SpeechOut() = default;
  // Starts speaking and returns at once; cuts off anything still being spoken.
  virtual void speak(const std::string& text, const std::string& language) = 0;
  // Cuts off what is being spoken, at once.
  virtual void stop() = 0;
};

// Every handler runs on the main thread, and none runs after `stop()` or a new `start()`.
struct SpeechInHandlers {
  // The microphone's recording stream opened (no error), or could not be opened (the error, for
  // the log); after an error nothing more comes.
  std::function<void(const std::optional<std::string>& error)> onOpen;
  // The words recognised so far; `final` once the recogniser has had all the audio.
  std::function<void(const std::string& words, bool final)> onWords;
  // Recognition or capture broke off mid-way (for the log).
  std::function<void(const std::string& error)> onError;
};

class SpeechIn {
 public:
  virtual ~SpeechIn() = default;
  // Whether a recogniser can be made (its model is installed).
  virtual bool available() const = 0;
  // Starts a turn: opens the microphone away from the main thread, then recognises what it hears.
  // Replaces a turn that is still running.
  virtual void start(SpeechInHandlers handlers) = 0;
  // No more audio: the recogniser finishes what was already captured and reports a final result.
  virtual void finish() = 0;
  // Drops the turn, heard or not; returns at once.
  virtual void stop() = 0;
};

}  // namespace nk::platform
