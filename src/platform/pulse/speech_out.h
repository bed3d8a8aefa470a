#pragma once
// Speech out: espeak-ng synthesises on a worker thread and the samples go to PulseAudio through
// its simple API, so a stop cuts the speech off within one short buffer and the main thread never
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
  void work();
  void say(const Request& request, int rate);
  bool cancelled();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Request> next_;  // only the latest request matters
  bool cancel_ = false;
  bool ending_ = false;
  std::thread worker_;
  // The utterance being played (worker thread only).
  void* stream_ = nullptr;
  bool wroteAny_ = false;
};

}  // namespace nk::platform::pulse
