// Listening to the user and the global talk key.
#include "base/log.h"
#include "app/nestkin.h"
#include "base/text.h"
#include "stage/host_calls.h"

namespace nk {

namespace {
constexpr double recordingLimit = 60.0;
constexpr long long listeningBubble = 60000;
// Once the user lets go, the recogniser still has the audio it has not caught up with; its final
// words end the turn. Should it never answer, the turn ends with what was heard by then.
constexpr double finishLimit = 60.0;
}  // namespace

void Nestkin::startListening() {
  if (recording || waitingForMic || finishingTurn) return;
  // A countdown stops: the person is about to say it again.
  if (heardQuestion.counting()) holdHeard();
  platform.speechOut().stop();
  js(host::listeningCall(true));
  js(host::sayCall("I'm listening…", listeningBubble));
  behaviour.want("listen", std::nullopt, true);

  // Opening the microphone is the one "permission" there is: a stream opens or it does not.
  waitingForMic = true;
  std::uint64_t turn = ++listenTurn;
  auto me = weak();
  platform::SpeechInHandlers handlers;
  handlers.onOpen = [me, turn](const std::optional<std::string>& error) {
    auto self = me.lock();
    if (!self || turn != self->listenTurn || !self->waitingForMic) return;
    self->waitingForMic = false;
    if (error) {
      log("listening: no microphone (" + *error + ")");
      self->listenFailed("I couldn't turn on the microphone.");
      return;
    }
    self->beginRecording();
  };
  handlers.onWords = [me, turn](const std::string& words, bool final) {
    auto self = me.lock();
    if (!self || turn != self->listenTurn || !self->recording) return;
    self->heard = words;
    self->js(host::sayCall(self->heard, listeningBubble));
    if (final) self->endListening(true);
  };
  handlers.onError = [me, turn](const std::string& error) {
    auto self = me.lock();
    if (!self || turn != self->listenTurn || !self->recording) return;
    log("listening: " + error);
    self->endListening(true);
  };
  platform.speechIn().start(std::move(handlers));
}

void Nestkin::beginRecording() {
  if (!platform.speechIn().available()) {
    log("listening: no speech recogniser installed");
    listenFailed("I can't hear right now. Speech recognition isn't available.");
    return;
  }
  heard.clear();
  recording = true;
  auto me = weak();
  listenTimer = platform::Timer(loop(), loop().after(recordingLimit, [me] {
                                  if (auto self = me.lock()) self->stopListening(true);
                                }));
}

void Nestkin::stopListening(bool send) {
  // The turn is already ending (a second release, or the end of a press that was ignored).
  if (finishingTurn) return;
  // Audio already captured but not yet recognised is worth the short wait: the recogniser's
  // final words then end the turn.
  if (recording && send) {
    finishingTurn = true;
    auto me = weak();
    listenTimer = platform::Timer(loop(), loop().after(finishLimit, [me] {
                                    if (auto self = me.lock()) self->endListening(true);
                                  }));
    platform.speechIn().finish();
    return;
  }
  endListening(send);
}

void Nestkin::endListening(bool send) {
  // The turn already ended (a final result, an error or a failure came while the key was still
  // held): the release only turns the indicator off, and leaves the bubble, such as the failure
  // sentence, for the user to read.
  if (!waitingForMic && !recording && !finishingTurn) {
    platform.speechIn().stop();
    js(host::listeningCall(false));
    return;
  }
  listenTimer.cancel();
  // A release while the microphone is still opening cancels the turn: no recording starts later.
  waitingForMic = false;
  recording = false;
  finishingTurn = false;
  platform.speechIn().stop();
  js(host::listeningCall(false));
  std::string text = trimmed(heard);
  heard.clear();
  if (send && !text.empty()) {
    offerHeard(text);
  } else if (!helper.asking()) {
    js(host::hushCall());
    behaviour.settle(now());
  }
}

void Nestkin::offerHeard(const std::string& words) {
  // The box takes the keyboard, so the words can be corrected and any key stops a countdown.
  window.takeKeyboard();
  bool countdown = handsFree();
  js(host::hushCall());
  js(host::heardCall(words, countdown ? voice::HeardQuestion::countdownSeconds : 0));
  if (!helper.asking()) behaviour.settle(now());
  auto me = weak();
  heardQuestion.offer(words, countdown, [me](const std::string& question) {
    auto self = me.lock();
    if (!self) return;
    self->js(host::chatCall(false));
    self->closeChat();
    self->ask(question, true);
  });
}

void Nestkin::holdHeard() {
  heardQuestion.hold();
  js(host::holdCall());
}

void Nestkin::listenFailed(const std::string& message) {
  listenTimer.cancel();
  waitingForMic = false;
  recording = false;
  finishingTurn = false;
  platform.speechIn().stop();
  js(host::listeningCall(false));
  helper.reply(message, false);
}

void Nestkin::registerHotKey() {
  auto me = weak();
  int status = platform.talkKey().registerKey([me](bool pressed) {
    auto self = me.lock();
    if (!self) return;
    if (pressed) {
      if (self->recording || self->waitingForMic || self->finishingTurn) return;
      if (self->window.panel()) self->window.panel()->show();
      self->startListening();
    } else {
      self->stopListening(true);
    }
  });
  hotKeyLabel = status == 0 ? platform.talkKey().label() : "";
  log("talk key: " + (status == 0 ? hotKeyLabel : "none (" + std::to_string(status) + ")"));
}

}  // namespace nk
