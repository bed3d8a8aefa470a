// The voice made alone on the headless backend, without the application object: a whole turn
// from the talk key to the question asked, through the hooks it is given, and handlers that
// outlive it.
#include "stage/host_calls.h"
#include "support.h"
#include "voice/voice.h"

namespace nk::test {

namespace {

// Builds a Voice straight on the backend's loop, recogniser, speaker and key, and stands in for
// the rest of the program with hooks. They all write to one list, so the order between different
// hooks is checked too.
class VoiceTurn : public AppTest {
 protected:
  // What the voice asked of the rest of the program, in order.
  std::vector<std::string> asked;
  // Read by the hooks when the voice asks, so a test can change it after make() and it takes
  // effect at the next question.
  bool busy = false;
  bool handsFree = false;

  // Hides the fixture's make(), which would build the application. The hooks capture this, so a
  // voice must not outlive the test; each test keeps it in a local, which is gone before TearDown.
  std::unique_ptr<voice::Voice> make() {
    voice::VoiceHooks hooks;
    // Prefixed with "page " to tell calls to the page from the other hooks; page() below builds
    // the same text for the expected side.
    hooks.page = [this](const std::string& call) { asked.push_back("page " + call); };
    hooks.listening = [this] { asked.push_back("listening"); };
    hooks.busy = [this] { return busy; };
    hooks.settle = [this] { asked.push_back("settle"); };
    hooks.failed = [this](const std::string& sentence) { asked.push_back("failed " + sentence); };
    hooks.showPet = [this] { asked.push_back("show pet"); };
    hooks.focusAskBox = [this] { asked.push_back("focus ask box"); };
    hooks.handsFree = [this] { return handsFree; };
    hooks.ask = [this](const std::string& question) { asked.push_back("ask " + question); };
    hooks.talking = [this](double seconds) { asked.push_back("talking " + std::to_string(seconds)); };
    return std::make_unique<voice::Voice>(backend->loop(), backend->ears(), backend->voice(), backend->key(),
                                          std::move(hooks));
  }
  static std::string page(const std::string& call) { return "page " + call; }
};

// Hands-free, so the turn reaches the ask hook without anyone sending the box. A turn begins with
// the press, but recording begins only when the microphone has opened.
TEST_F(VoiceTurn, TheTalkKeyRunsAWholeTurnUpToTheQuestion) {
  handsFree = true;
  auto v = make();
  v->registerKey();
  EXPECT_EQ(v->keyLabel(), "Shift-Alt-Space");
  backend->key().press(true);
  EXPECT_TRUE(v->inTurn());
  EXPECT_FALSE(v->recording()) << "the microphone is still opening";
  backend->ears().handlers.onOpen(std::nullopt);
  EXPECT_TRUE(v->recording());
  backend->ears().handlers.onWords("open my", false);
  backend->key().press(false);
  EXPECT_EQ(backend->ears().finishes, 1) << "the recogniser is asked for its final words";
  EXPECT_TRUE(v->inTurn());
  // The spaces are deliberate: the bubble shows the words as they came, while the ask box and the
  // question get "open my notes".
  backend->ears().handlers.onWords(" open my notes ", true);
  EXPECT_FALSE(v->inTurn());
  EXPECT_TRUE(v->heard().counting());
  clock().advance(voice::HeardQuestion::countdownSeconds);
  // The exact order matters: listening goes off and the ask box gets focus before the bubble is
  // cleared and the words are offered. The chat closes and the question is asked only after the
  // countdown.
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "show pet",
                       page(host::listeningCall(true)),
                       page(host::sayCall("I'm listening\u2026", 60000)),
                       "listening",
                       page(host::sayCall("open my", 60000)),
                       page(host::sayCall(" open my notes ", 60000)),
                       page(host::listeningCall(false)),
                       "focus ask box",
                       page(host::hushCall()),
                       page(host::heardCall("open my notes", voice::HeardQuestion::countdownSeconds)),
                       "settle",
                       page(host::chatCall(false)),
                       "ask open my notes",
                   }));
  EXPECT_FALSE(v->heard().offered());
}

TEST_F(VoiceTurn, AFailedTurnIsToldAndATaskKeepsThePetBusy) {
  auto v = make();
  // Started directly, with no key registered: a turn doesn't depend on the talk key.
  v->startListening();
  backend->ears().handlers.onOpen(std::string("no device"));
  EXPECT_FALSE(v->inTurn());
  // Looking at the last entry also shows that no settle follows the failure, which leaves its
  // sentence in place.
  EXPECT_EQ(asked.back(), "failed I couldn't turn on the microphone.");

  // Nothing heard while a task runs: the pet is not sent back to its own life.
  asked.clear();
  busy = true;
  v->startListening();
  backend->ears().handlers.onOpen(std::nullopt);
  v->stopListening(true);
  // An empty final result is a turn that heard nothing. When idle this would clear the bubble, but
  // with busy set neither hush nor settle may come, since the running task owns the pet.
  backend->ears().handlers.onWords("", true);
  EXPECT_FALSE(v->inTurn());
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "settle"), 0);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), page(host::hushCall())), 0);
}

// "Hi" would last less than the minimum and is held at 3 seconds; 280 characters come out at the
// maximum of 15. The stop is counted twice because speak() stops the speaker each time, even when
// nothing was said before.
TEST_F(VoiceTurn, SpeakingCutsOffWhatWasBeingSaidAndTalksForItsLength) {
  auto v = make();
  v->speak("Hi");
  v->speak(std::string(280, 'a'));
  ASSERT_EQ(backend->voice().spoken.size(), 2u);
  EXPECT_EQ(backend->voice().stops, 2);
  EXPECT_EQ(asked, (std::vector<std::string>{"talking 3.000000", "talking 15.000000"})) << "held 3 to 15 seconds";
}

// The platform keeps the key's and the recogniser's handlers; once the voice is gone they do
// nothing.
TEST_F(VoiceTurn, HandlersThatOutliveTheVoiceDoNothing) {
  auto v = make();
  v->registerKey();
  v->startListening();
  // Copied while the turn is running, so these are the handlers of a live turn, the ones most
  // likely to reach into the voice.
  auto ears = backend->ears().handlers;
  v.reset();
  // Cleared after the voice is gone, so that only what the late events cause can show up.
  asked.clear();
  backend->key().press(true);
  backend->key().press(false);
  ears.onOpen(std::nullopt);
  ears.onWords("hello", true);
  ears.onError("gone");
  // Twice the 60-second limit, so a timer left armed by the ended voice would fire here.
  clock().advance(120);
  EXPECT_TRUE(asked.empty());
}

}  // namespace

}  // namespace nk::test
