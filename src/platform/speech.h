#pragma once
// Speech out (a synthesiser) and speech in (a recogniser fed by the microphone).
#include <functional>
#include <string>

namespace nk::platform {

class SpeechOut {
 public:
  virtual ~SpeechOut() = default;
  // Starts speaking and returns at once; cuts off anything still being spoken.
  virtual void speak(const std::string& text, const std::string& language) = 0;
  virtual void stop() = 0;
};

struct SpeechInHandlers {
  std::function<void(const std::string& words, bool final)> onWords;  // main thread
  std::function<void(const std::string& error)> onError;              // main thread
};

class SpeechIn {
 public:
  virtual ~SpeechIn() = default;
  virtual bool available() const = 0;
  virtual bool start(SpeechInHandlers handlers) = 0;
  virtual void stop() = 0;
};

}  // namespace nk::platform
