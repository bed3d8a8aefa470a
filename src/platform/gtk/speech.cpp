#include "platform/gtk/speech.h"

#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <cctype>

namespace nk::platform::gtk {

namespace {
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
}  // namespace

EspeakSpeechOut::~EspeakSpeechOut() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    cancel_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void EspeakSpeechOut::speak(const std::string& text, const std::string& language) {
  {
    std::lock_guard lock(mutex_);
    next_ = Request{text, language};
    cancel_ = true;
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  wake_.notify_all();
}

void EspeakSpeechOut::stop() {
  {
    std::lock_guard lock(mutex_);
    next_.reset();
    if (!worker_.joinable()) return;
    cancel_ = true;
  }
  wake_.notify_all();
}

// Every espeak-ng call happens on this thread. Synthesis and playback run asynchronously inside
// espeak-ng, so a new request or a stop cuts the current speech off at once.
void EspeakSpeechOut::work() {
  bool ready = false;
  bool broken = false;
  for (;;) {
    std::optional<Request> request;
    bool cancel = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || cancel_ || next_; });
      cancel = cancel_;
      cancel_ = false;
      request = std::move(next_);
      next_.reset();
      if (ending_) break;
    }
    if (!ready && !broken) {
      espeak_ng_InitializePath(nullptr);
      broken = espeak_ng_Initialize(nullptr) != ENS_OK ||
               espeak_ng_InitializeOutput(ENOUTPUT_MODE_SPEAK_AUDIO, 0, nullptr) != ENS_OK;
      ready = !broken;
    }
    if (!ready) continue;
    if (cancel) espeak_ng_Cancel();
    if (request && !request->text.empty()) {
      chooseVoice(request->language);
      espeak_ng_Synthesize(request->text.c_str(), request->text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                           nullptr, nullptr);
    }
  }
  if (ready) {
    espeak_ng_Cancel();
    espeak_ng_Terminate();
  }
}

}  // namespace nk::platform::gtk
