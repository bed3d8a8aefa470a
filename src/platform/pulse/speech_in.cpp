#include "platform/pulse/speech_in.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>

namespace nk::platform::pulse {

namespace {
constexpr std::size_t chunkSamples = recogniserRate / 10;  // 100 ms
// Partial words are worth showing a few times a second, not after every chunk.
constexpr auto partialEvery = std::chrono::milliseconds(250);
}  // namespace

PulseSpeechIn::PulseSpeechIn(Loop& loop, std::string helperModel, std::filesystem::path model)
    : loop_(loop), helperModel_(std::move(helperModel)), model_(std::move(model)) {}

PulseSpeechIn::~PulseSpeechIn() {
  if (turn_) {
    turn_->cancelled = true;
    turn_->more.notify_all();
  }
  reap(true);
}

bool PulseSpeechIn::available() const { return speechModelInstalled(model_); }

void PulseSpeechIn::start(SpeechInHandlers handlers) {
  stop();
  reap(false);
  auto turn = std::make_shared<Turn>();
  turn->handlers = std::move(handlers);
  turn_ = turn;
  threads_.emplace_back(turn, std::thread([this, turn] { capture(turn); }));
  threads_.emplace_back(turn, std::thread([this, turn] { recognise(turn); }));
}

void PulseSpeechIn::finish() {
  if (!turn_) return;
  turn_->finishing = true;
  turn_->more.notify_all();
}

void PulseSpeechIn::stop() {
  if (!turn_) return;
  turn_->dropped = true;
  turn_->handlers = {};
  turn_->cancelled = true;
  turn_->more.notify_all();
  turn_.reset();
}

// Threads of ended turns are joined at the next start; the rest when the backend goes.
void PulseSpeechIn::reap(bool all) {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (all || it->first->threadsLeft == 0) {
      if (it->second.joinable()) it->second.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

void PulseSpeechIn::post(const std::shared_ptr<Turn>& turn, std::function<void(Turn&)> call) {
  loop_.post([turn, call = std::move(call)] {
    if (!turn->dropped) call(*turn);
  });
}

void PulseSpeechIn::capture(const std::shared_ptr<Turn>& turn) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, recogniserRate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(chunkSamples * sizeof(std::int16_t));
  int error = 0;
  pa_simple* stream = nullptr;
  if (!turn->cancelled) {
    stream = pa_simple_new(nullptr, "Nestkin", PA_STREAM_RECORD, nullptr, "Listening", &spec, nullptr, &attr, &error);
  }
  if (!stream) {
    std::string why = pa_strerror(error);
    post(turn, [why](Turn& t) {
      if (t.handlers.onOpen) t.handlers.onOpen(why);
    });
    // Nothing will come: recognition ends without a word and without answering.
    turn->cancelled = true;
  } else {
    post(turn, [](Turn& t) {
      if (t.handlers.onOpen) t.handlers.onOpen(std::nullopt);
    });
    while (!turn->cancelled && !turn->finishing) {
      std::vector<std::int16_t> chunk(chunkSamples);
      if (pa_simple_read(stream, chunk.data(), chunk.size() * sizeof(std::int16_t), &error) < 0) {
        std::string why = std::string("the microphone stopped (") + pa_strerror(error) + ")";
        post(turn, [why](Turn& t) {
          if (t.handlers.onError) t.handlers.onError(why);
        });
        turn->cancelled = true;
        break;
      }
      std::lock_guard lock(turn->mutex);
      turn->audio.push_back(std::move(chunk));
      turn->more.notify_all();
    }
    pa_simple_free(stream);
  }
  {
    std::lock_guard lock(turn->mutex);
    turn->captureEnded = true;
  }
  turn->more.notify_all();
  --turn->threadsLeft;
}

void PulseSpeechIn::recognise(const std::shared_ptr<Turn>& turn) {
  std::unique_lock hold(recogniserMutex_);
  bool started = false;
  std::string shown;
  auto lastPartial = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<std::int16_t> chunk;
    bool ended = false;
    {
      std::unique_lock lock(turn->mutex);
      turn->more.wait(lock, [&] { return turn->cancelled || !turn->audio.empty() || turn->captureEnded; });
      if (turn->cancelled) break;
      if (!turn->audio.empty()) {
        chunk = std::move(turn->audio.front());
        turn->audio.pop_front();
      } else {
        ended = true;
      }
    }
    if (!started) {
      // Loaded once the microphone gives its first audio, so a turn that never opens costs nothing.
      if (!recogniser_ && loadError_.empty()) {
        recogniser_ = Recogniser::load(model_, loadError_, {.helperModel = helperModel_});
        if (!recogniser_ && loadError_.empty()) loadError_ = "the speech model did not load";
      }
      if (!recogniser_) {
        std::string why = loadError_;
        post(turn, [why](Turn& t) {
          if (t.handlers.onError) t.handlers.onError(why);
        });
        turn->cancelled = true;
        break;
      }
      recogniser_->begin();
      started = true;
    }
    if (ended) {
      std::string words = recogniser_->end();
      post(turn, [words](Turn& t) {
        if (t.handlers.onWords) t.handlers.onWords(words, true);
      });
      break;
    }
    recogniser_->feed(chunk.data(), chunk.size());
    auto now = std::chrono::steady_clock::now();
    if (now - lastPartial >= partialEvery) {
      lastPartial = now;
      std::string words = recogniser_->words();
      if (words != shown) {
        shown = words;
        post(turn, [words](Turn& t) {
          if (t.handlers.onWords) t.handlers.onWords(words, false);
        });
      }
    }
  }
  if (started && recogniser_) recogniser_->end();
  --turn->threadsLeft;
}

}  // namespace nk::platform::pulse
