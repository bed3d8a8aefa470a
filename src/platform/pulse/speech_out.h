#pragma once
// Speech out: espeak-ng synthesises on a worker thread and the samples go to PulseAudio as the
// server asks for them. The worker never sits in a write it cannot leave: a stop wakes it, so the
// speech is cut off at once and the next utterance starts at once, and the main thread never
// waits. Without a sound server the words are dropped.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/speech.h"

namespace nk::platform::pulse {

class PulseSpeechOut final : public SpeechOut {
 public:
  PulseSpeechOut() = default;
  ~PulseSpeechOut() override;
  PulseSpeechOut(const PulseSpeechOut&) = delete;
  PulseSpeechOut& operator=(const PulseSpeechOut&) = delete;
  void speak(const std::string& text, const std::string& language) override;
  void stop() override;

  // Called on the worker thread once the first samples of an utterance are with the sound
  // server (for measuring how soon speech starts). Set before the first `speak`.
  std::function<void()> onFirstAudio;

  // Plays one buffer of the utterance being synthesised; 1 stops the synthesis (worker thread).
  int synthesised(short* samples, int count);

 private:
  struct Request {
    std::string text;
    std::string language;
  };
  struct Sound;  // the connection to the sound server (worker thread)
  void work();
  void say(const Request& request, int rate);
  bool cancelled();
  void wakeSound();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Request> next_;  // only the latest request matters
  bool cancel_ = false;
  bool ending_ = false;
  std::thread worker_;
  // Made by the worker on its first utterance and kept until the destructor, so that `stop` can
  // always wake it; the pointer itself is guarded by mutex_.
  Sound* sound_ = nullptr;
  bool wroteAny_ = false;  // worker thread only
};

}  // namespace nk::platform::pulse
