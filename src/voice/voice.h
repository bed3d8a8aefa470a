#pragma once
// The pet's voice: speaking replies, the global talk key, and listening turns. A turn waits for
// the microphone's stream, then records (what the checks call "listening"), then, once the user
// lets go, waits for the recogniser's final words; what it heard waits in the ask box until the
// person sends it (or, hands-free, until the countdown runs out).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/loop.h"
#include "platform/speech.h"
#include "platform/talk_key.h"
#include "voice/heard_question.h"

namespace nk::voice {

// What the voice needs from the rest of the program.
struct VoiceHooks {
  std::function<void(const std::string& call)> page;  // a host call for the page (stage/host_calls.h)
  std::function<void()> listening;                    // a turn began: the pet shows that it listens
  std::function<bool()> busy;                         // a helper task is running
  std::function<void()> settle;                       // back to the pet's own life
  std::function<void(const std::string& sentence)> failed;  // a turn could not start: tell the person
  std::function<void()> showPet;                      // the talk key was pressed
  std::function<void()> focusAskBox;                  // heard words wait in the ask box: give it the keyboard
  std::function<bool()> handsFree;                    // heard questions are sent by themselves
  std::function<void(const std::string& question)> ask;  // a heard question is asked
  std::function<void(double seconds)> talking;        // speaking aloud for about this long
};

class Voice {
 public:
  Voice(platform::Loop& loop, platform::SpeechIn& in, platform::SpeechOut& out, platform::TalkKey& key,
        VoiceHooks hooks);
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // Says `text` in the user's language, cutting off whatever was being said.
  void speak(const std::string& text);

  // Asks the platform for the talk key: held down, a turn records; let go, it ends.
  void registerKey();
  // "Ctrl+Alt+Space", or empty while there is no talk key.
  const std::string& keyLabel() const { return keyLabel_; }

  // Starts a turn (ignored while one runs).
  void startListening();
  // The person let go: with `send`, what was heard is offered once the recogniser has finished.
  void stopListening(bool send);
  // Ends the turn now: with `send`, what was heard is offered.
  void endListening(bool send);
  // A turn is under way, in any of its three stages.
  bool inTurn() const { return waitingForMic_ || recording_ || finishing_; }
  bool recording() const { return recording_; }

  // Offers heard words in the ask box (see HeardQuestion).
  void offerHeard(const std::string& words);
  // Stops a hands-free countdown, and the page's with it.
  void holdHeard();
  HeardQuestion& heard() { return heard_; }
  const HeardQuestion& heard() const { return heard_; }

 private:
  void beginRecording();
  void listenFailed(const std::string& message);
  // Ends the turn: no timer, no microphone, the listening mark off.
  void closeTurn();

  platform::Loop& loop_;
  platform::SpeechIn& in_;
  platform::SpeechOut& out_;
  platform::TalkKey& key_;
  VoiceHooks hooks_;
  std::string keyLabel_;
  std::string words_;  // what the current turn heard so far
  platform::Timer turnTimer_;
  bool waitingForMic_ = false;
  bool recording_ = false;
  bool finishing_ = false;
  std::uint64_t turn_ = 0;  // which turn the recogniser's answers belong to
  HeardQuestion heard_;
  // The recogniser's and the talk key's handlers may outlive this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nk::voice
