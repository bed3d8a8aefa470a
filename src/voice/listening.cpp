// Listening to the user and the global talk key.
#include "base/log.h"
#include "base/text.h"
#include "stage/host_calls.h"
#include "voice/voice.h"

namespace nk::voice {

namespace {
constexpr double recordingLimit = 60.0;
constexpr long long listeningBubble = 60000;
// Once the user lets go, the recogniser still has the audio it has not caught up with; its final
// words end the turn. Should it never answer, the turn ends with what was heard by then.
constexpr double finishLimit = 60.0;
}  // namespace

Voice::Voice(platform::Loop& loop, platform::SpeechIn& in, platform::SpeechOut& out, platform::TalkKey& key,
             VoiceHooks hooks)
    : loop_(loop), in_(in), out_(out), key_(key), hooks_(std::move(hooks)), heard_(loop) {}

void Voice::startListening() {
  if (recording_ || waitingForMic_ || finishing_) return;
  // A countdown stops: the person is about to say it again.
  if (heard_.counting()) holdHeard();
  out_.stop();
  hooks_.page(host::listeningCall(true));
  hooks_.page(host::sayCall("I'm listening…", listeningBubble));
  hooks_.listening();

  // Opening the microphone is the one "permission" there is: a stream opens or it does not.
  waitingForMic_ = true;
  std::uint64_t turn = ++turn_;
  std::weak_ptr<bool> alive = alive_;
  platform::SpeechInHandlers handlers;
  // Stopping the recogniser may drop these handlers while one of them runs: each works on
  // copies of what it captured.
  handlers.onOpen = [this, alive, turn](const std::optional<std::string>& error) {
    Voice* self = this;
    if (!alive.lock() || turn != self->turn_ || !self->waitingForMic_) return;
    self->waitingForMic_ = false;
    if (error) {
      log("listening: no microphone (" + *error + ")");
      self->listenFailed("I couldn't turn on the microphone.");
      return;
    }
    self->beginRecording();
  };
  handlers.onWords = [this, alive, turn](const std::string& words, bool final) {
    Voice* self = this;
    if (!alive.lock() || turn != self->turn_ || !self->recording_) return;
    self->words_ = words;
    self->hooks_.page(host::sayCall(self->words_, listeningBubble));
    if (final) self->endListening(true);
  };
  handlers.onError = [this, alive, turn](const std::string& error) {
    Voice* self = this;
    if (!alive.lock() || turn != self->turn_ || !self->recording_) return;
    log("listening: " + error);
    self->endListening(true);
  };
  in_.start(std::move(handlers));
}

void Voice::beginRecording() {
  if (!in_.available()) {
    log("listening: no speech recogniser installed");
    listenFailed("I can't hear right now. Speech recognition isn't available.");
    return;
  }
  words_.clear();
  recording_ = true;
  turnTimer_ = platform::Timer(loop_, loop_.after(recordingLimit, [this] { stopListening(true); }));
}

void Voice::stopListening(bool send) {
  // The turn is already ending (a second release, or the end of a press that was ignored).
  if (finishing_) return;
  // Audio already captured but not yet recognised is worth the short wait: the recogniser's
  // final words then end the turn.
  if (recording_ && send) {
    finishing_ = true;
    turnTimer_ = platform::Timer(loop_, loop_.after(finishLimit, [this] { endListening(true); }));
    in_.finish();
    return;
  }
  endListening(send);
}

void Voice::endListening(bool send) {
  // The turn already ended (a final result, an error or a failure came while the key was still
  // held): the release only turns the indicator off, and leaves the bubble, such as the failure
  // sentence, for the user to read.
  if (!waitingForMic_ && !recording_ && !finishing_) {
    in_.stop();
    hooks_.page(host::listeningCall(false));
    return;
  }
  // A release while the microphone is still opening cancels the turn: no recording starts later.
  closeTurn();
  std::string text = trimmed(words_);
  words_.clear();
  if (send && !text.empty()) {
    offerHeard(text);
  } else if (!hooks_.busy()) {
    hooks_.page(host::hushCall());
    hooks_.settle();
  }
}

void Voice::offerHeard(const std::string& words) {
  // The box takes the keyboard, so the words can be corrected and any key stops a countdown.
  hooks_.focusAskBox();
  bool countdown = hooks_.handsFree();
  hooks_.page(host::hushCall());
  hooks_.page(host::heardCall(words, countdown ? HeardQuestion::countdownSeconds : 0));
  if (!hooks_.busy()) hooks_.settle();
  heard_.offer(words, countdown, [this](const std::string& question) {
    hooks_.page(host::chatCall(false));
    hooks_.ask(question);
  });
}

void Voice::holdHeard() {
  heard_.hold();
  hooks_.page(host::holdCall());
}

void Voice::closeTurn() {
  turnTimer_.cancel();
  waitingForMic_ = false;
  recording_ = false;
  finishing_ = false;
  in_.stop();
  hooks_.page(host::listeningCall(false));
}

void Voice::listenFailed(const std::string& message) {
  closeTurn();
  hooks_.failed(message);
}

void Voice::registerKey() {
  std::weak_ptr<bool> alive = alive_;
  int status = key_.registerKey([this, alive](bool pressed) {
    if (!alive.lock()) return;
    if (pressed) {
      if (recording_ || waitingForMic_ || finishing_) return;
      hooks_.showPet();
      startListening();
    } else {
      stopListening(true);
    }
  });
  keyLabel_ = status == 0 ? key_.label() : "";
  log("talk key: " + (status == 0 ? keyLabel_ : "none (" + std::to_string(status) + ")"));
}

}  // namespace nk::voice
