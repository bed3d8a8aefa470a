#pragma once
// Speech in: the microphone through PulseAudio's simple API (PipeWire serves it too) on a capture
// thread, recognised on a thread of its own so that capture never waits for the recogniser.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/loop.h"
#include "platform/pulse/recogniser.h"
#include "platform/speech.h"

namespace nk::platform::pulse {

class PulseSpeechIn final : public SpeechIn {
 public:
  // `helperModel`: the helper requests' language model (ARPA text) mixed with the general one.
  explicit PulseSpeechIn(Loop& loop, std::string helperModel = {}, std::filesystem::path model = defaultSpeechModel());
  ~PulseSpeechIn() override;
  PulseSpeechIn(const PulseSpeechIn&) = delete;
  PulseSpeechIn& operator=(const PulseSpeechIn&) = delete;
  bool available() const override;
  void start(SpeechInHandlers handlers) override;
  void finish() override;
  void stop() override;

 private:
  // What one turn's two threads and the main thread share.
  struct Turn {
    SpeechInHandlers handlers;           // main thread only
    bool dropped = false;                // main thread only: no handler runs once set
    std::atomic<bool> cancelled{false};  // the threads stop as soon as they see it
    std::atomic<bool> finishing{false};  // capture stops; recognition finishes what it has
    std::mutex mutex;
    std::condition_variable more;
    std::deque<std::vector<std::int16_t>> audio;
    bool captureEnded = false;
    std::atomic<int> threadsLeft{2};
  };
  void capture(const std::shared_ptr<Turn>& turn);
  void recognise(const std::shared_ptr<Turn>& turn);
  void post(const std::shared_ptr<Turn>& turn, std::function<void(Turn&)> call);
  void reap(bool all);

  Loop& loop_;
  std::string helperModel_;
  std::filesystem::path model_;
  std::shared_ptr<Turn> turn_;
  std::vector<std::pair<std::shared_ptr<Turn>, std::thread>> threads_;
  // One recogniser for the life of the process, loaded at the first turn; one turn at a time uses it.
  std::mutex recogniserMutex_;
  std::unique_ptr<Recogniser> recogniser_;
  std::string loadError_;
};

}  // namespace nk::platform::pulse
