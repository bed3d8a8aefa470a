#pragma once
// Speech out through espeak-ng on a worker thread; speech in is not offered by this backend yet.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/speech.h"

namespace nk::platform::gtk {

class EspeakSpeechOut final : public SpeechOut {
 public:
  EspeakSpeechOut() = default;
  ~EspeakSpeechOut() override;
  EspeakSpeechOut(const EspeakSpeechOut&) = delete;
  EspeakSpeechOut& operator=(const EspeakSpeechOut&) = delete;
  void speak(const std::string& text, const std::string& language) override;
  void stop() override;

 private:
  struct Request {
    std::string text;
    std::string language;
  };
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Request> next_;  // only the latest request matters
  bool cancel_ = false;
  bool ending_ = false;
  std::thread worker_;
};

class NoSpeechIn final : public SpeechIn {
 public:
  bool available() const override { return false; }
  bool start(SpeechInHandlers) override { return false; }
  void stop() override {}
};

}  // namespace nk::platform::gtk
