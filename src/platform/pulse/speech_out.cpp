#include "platform/pulse/speech_out.h"

#include <espeak-ng/espeak_ng.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace nk::platform::pulse {

namespace {
// Samples per synthesis callback, and how much the server holds before it plays: both short, so
// that a stop is heard at once.
constexpr int bufferMs = 40;
constexpr int serverBufferMs = 120;

// espeak-ng names voices by lower-case language tags ("en-us"); try the tag, then its language.
bool chooseVoice(const std::string& language) {
  std::string tag = language;
  std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return std::tolower(c); });
  std::vector<std::string> tries{tag};
  if (auto dash = tag.find('-'); dash != std::string::npos) tries.push_back(tag.substr(0, dash));
  for (const auto& t : tries) {
    espeak_VOICE wanted{};
    wanted.languages = t.c_str();
    if (espeak_ng_SetVoiceByProperties(&wanted) == ENS_OK) return true;
  }
  return false;
}

// The speaker comes back as the events' user data.
int onSynthesised(short* samples, int count, espeak_EVENT* events) {
  if (!events || !events->user_data) return 1;
  return static_cast<PulseSpeechOut*>(events->user_data)->synthesised(samples, count);
}
}  // namespace

PulseSpeechOut::~PulseSpeechOut() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    cancel_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void PulseSpeechOut::speak(const std::string& text, const std::string& language) {
  {
    std::lock_guard lock(mutex_);
    next_ = Request{text, language};
    cancel_ = true;
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  wake_.notify_all();
}

void PulseSpeechOut::stop() {
  {
    std::lock_guard lock(mutex_);
    next_.reset();
    if (!worker_.joinable()) return;
    cancel_ = true;
  }
  wake_.notify_all();
}

bool PulseSpeechOut::cancelled() {
  std::lock_guard lock(mutex_);
  return cancel_;
}

// Every espeak-ng call happens on this thread.
void PulseSpeechOut::work() {
  bool ready = false;
  bool broken = false;
  int rate = 0;
  for (;;) {
    std::optional<Request> request;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || next_; });
      if (ending_) break;
      cancel_ = false;
      request = std::move(next_);
      next_.reset();
    }
    if (!ready && !broken) {
      espeak_ng_InitializePath(nullptr);
      broken = espeak_ng_Initialize(nullptr) != ENS_OK ||
               espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, bufferMs, nullptr) != ENS_OK;
      if (!broken) {
        espeak_SetSynthCallback(&onSynthesised);
        rate = espeak_ng_GetSampleRate();
      }
      ready = !broken;
    }
    if (ready && request && !request->text.empty()) say(*request, rate);
  }
  if (ready) {
    espeak_ng_Terminate();
  }
}

void PulseSpeechOut::say(const Request& request, int rate) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(rate), 1};
  auto bytes = [&](int ms) { return static_cast<std::uint32_t>(rate * ms / 1000 * 2); };
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = bytes(serverBufferMs);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  int error = 0;
  auto* stream = pa_simple_new(nullptr, "Nestkin", PA_STREAM_PLAYBACK, nullptr, "Speech", &spec, nullptr, &attr, &error);
  if (!stream) return;  // no sound server: the words go unheard, nothing waits for them
  stream_ = stream;
  wroteAny_ = false;
  chooseVoice(request.language);
  espeak_ng_Synthesize(request.text.c_str(), request.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                       this);
  if (cancelled()) pa_simple_flush(stream, &error);
  else pa_simple_drain(stream, &error);
  pa_simple_free(stream);
  stream_ = nullptr;
}

int PulseSpeechOut::synthesised(short* samples, int count) {
  if (!stream_ || cancelled()) return 1;
  if (!samples || count <= 0) return 0;
  int error = 0;
  auto* stream = static_cast<pa_simple*>(stream_);
  if (pa_simple_write(stream, samples, static_cast<std::size_t>(count) * sizeof(short), &error) < 0) return 1;
  if (!wroteAny_) {
    wroteAny_ = true;
    if (onFirstAudio) onFirstAudio();
  }
  return 0;
}

}  // namespace nk::platform::pulse
