#include "platform/pulse/speech_out.h"

#include <espeak-ng/espeak_ng.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace nk::platform::pulse {

namespace {
// Samples per synthesis callback, and how much the server holds: both short, so that a stop is
// heard at once.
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

// Every PulseAudio callback only wakes the worker, which looks at the states itself.
void signalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }
void onContextState(pa_context*, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); }
void onStreamState(pa_stream*, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); }
void onStreamWrite(pa_stream*, std::size_t, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); }
void onDrained(pa_stream*, int, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); }
}  // namespace

struct PulseSpeechOut::Sound {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;  // the utterance being played

  Sound() {
    loop = pa_threaded_mainloop_new();
    if (loop && pa_threaded_mainloop_start(loop) < 0) {
      pa_threaded_mainloop_free(loop);
      loop = nullptr;
    }
  }
  ~Sound() {
    if (!loop) return;
    pa_threaded_mainloop_stop(loop);
    endStream();
    dropContext();
    pa_threaded_mainloop_free(loop);
  }
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // The rest run with the loop locked.
  void endStream() {
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
  }
  void dropContext() {
    if (!context) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }
};

PulseSpeechOut::~PulseSpeechOut() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    cancel_ = true;
  }
  wake_.notify_all();
  wakeSound();
  if (worker_.joinable()) worker_.join();
  delete sound_;
}

void PulseSpeechOut::speak(const std::string& text, const std::string& language) {
  {
    std::lock_guard lock(mutex_);
    next_ = Request{text, language};
    cancel_ = true;
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  wake_.notify_all();
  wakeSound();
}

void PulseSpeechOut::stop() {
  {
    std::lock_guard lock(mutex_);
    next_.reset();
    if (!worker_.joinable()) return;
    cancel_ = true;
  }
  wake_.notify_all();
  wakeSound();
}

// The worker may be waiting for the server to take samples or to finish playing: it checks the
// cancel flag with the loop locked before each wait, so this wake-up cannot be missed.
void PulseSpeechOut::wakeSound() {
  Sound* sound = nullptr;
  {
    std::lock_guard lock(mutex_);
    sound = sound_;
  }
  if (!sound || !sound->loop) return;
  pa_threaded_mainloop_lock(sound->loop);
  pa_threaded_mainloop_signal(sound->loop, 0);
  pa_threaded_mainloop_unlock(sound->loop);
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
        auto* sound = new Sound;
        std::lock_guard lock(mutex_);
        sound_ = sound;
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
  Sound& sound = *sound_;  // set before the first utterance and never replaced
  if (!sound.loop) return;
  pa_threaded_mainloop_lock(sound.loop);
  // Connect (again, after the server went away) and open this utterance's stream; a stop or a
  // newer request ends the wait.
  if (sound.context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(sound.context))) sound.dropContext();
  if (!sound.context) {
    sound.context = pa_context_new(pa_threaded_mainloop_get_api(sound.loop), "Nestkin");
    if (sound.context) {
      pa_context_set_state_callback(sound.context, &onContextState, sound.loop);
      if (pa_context_connect(sound.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) sound.dropContext();
    }
  }
  while (sound.context && pa_context_get_state(sound.context) != PA_CONTEXT_READY && !cancelled()) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(sound.context))) {
      sound.dropContext();  // no sound server: the words go unheard, nothing waits for them
      break;
    }
    pa_threaded_mainloop_wait(sound.loop);
  }
  bool open = false;
  if (sound.context && pa_context_get_state(sound.context) == PA_CONTEXT_READY && !cancelled()) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(rate), 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(serverBufferMs * PA_USEC_PER_MSEC, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    sound.stream = pa_stream_new(sound.context, "Speech", &spec, nullptr);
    if (sound.stream) {
      pa_stream_set_state_callback(sound.stream, &onStreamState, sound.loop);
      pa_stream_set_write_callback(sound.stream, &onStreamWrite, sound.loop);
      if (pa_stream_connect_playback(sound.stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        sound.endStream();
      }
    }
    while (sound.stream && pa_stream_get_state(sound.stream) == PA_STREAM_CREATING && !cancelled()) {
      pa_threaded_mainloop_wait(sound.loop);
    }
    open = sound.stream && pa_stream_get_state(sound.stream) == PA_STREAM_READY;
  }
  pa_threaded_mainloop_unlock(sound.loop);

  if (open && !cancelled()) {
    wroteAny_ = false;
    chooseVoice(request.language);
    espeak_ng_Synthesize(request.text.c_str(), request.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                         this);
  }

  pa_threaded_mainloop_lock(sound.loop);
  if (sound.stream && pa_stream_get_state(sound.stream) == PA_STREAM_READY) {
    if (cancelled()) {
      if (pa_operation* op = pa_stream_flush(sound.stream, nullptr, nullptr)) pa_operation_unref(op);
    } else if (pa_operation* op = pa_stream_drain(sound.stream, &onDrained, sound.loop)) {
      // Let the end be heard, unless a stop or a newer request comes first.
      while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !cancelled() &&
             pa_stream_get_state(sound.stream) == PA_STREAM_READY) {
        pa_threaded_mainloop_wait(sound.loop);
      }
      if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(op);
        if (pa_operation* flush = pa_stream_flush(sound.stream, nullptr, nullptr)) pa_operation_unref(flush);
      }
      pa_operation_unref(op);
    }
  }
  sound.endStream();
  pa_threaded_mainloop_unlock(sound.loop);
}

// Hands the samples over as fast as the server takes them; 1 stops the synthesis.
int PulseSpeechOut::synthesised(short* samples, int count) {
  if (!samples || count <= 0) return cancelled() ? 1 : 0;
  Sound* sound = sound_;
  if (!sound || !sound->loop) return 1;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
  std::size_t left = static_cast<std::size_t>(count) * sizeof(short);
  pa_threaded_mainloop_lock(sound->loop);
  int result = 0;
  while (left > 0) {
    if (cancelled() || !sound->stream || pa_stream_get_state(sound->stream) != PA_STREAM_READY) {
      result = 1;
      break;
    }
    std::size_t room = pa_stream_writable_size(sound->stream);
    if (room == static_cast<std::size_t>(-1)) {
      result = 1;
      break;
    }
    if (room == 0) {
      pa_threaded_mainloop_wait(sound->loop);
      continue;
    }
    std::size_t n = std::min(room, left);
    if (pa_stream_write(sound->stream, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      result = 1;
      break;
    }
    bytes += n;
    left -= n;
  }
  pa_threaded_mainloop_unlock(sound->loop);
  if (result == 0 && !wroteAny_) {
    wroteAny_ = true;
    if (onFirstAudio) onFirstAudio();
  }
  return result;
}

}  // namespace nk::platform::pulse
