// Listening turns on the virtual clock with a recogniser the test scripts: what the stage is told,
// what is asked, and what the recogniser is asked to do, for the talk key, the microphone button,
// the time limit and every failure.
#include "helper_support.h"

namespace nk::test {

namespace {

struct Step {
  enum Kind { press, release, micDown, micUp, open, noMic, words, finalWords, error, advance, lateOpen, send } kind;
  std::string text = "";
  double seconds = 0;
};

struct Case {
  const char* name;
  bool recogniser = true;
  std::vector<Step> steps;
  std::vector<std::string> calls;  // listening, bubble and hush calls to the stage, in order
  std::optional<std::string> asked;
  int finishes = 0;  // times the recogniser was told the audio had ended
  std::string logged = "";
};

const std::string listening = host::sayCall("I'm listening\u2026", 60000);
const std::string on = host::listeningCall(true);
const std::string off = host::listeningCall(false);
const std::string onIt = host::sayCall("On it!", 60000);
std::string bubble(const std::string& words) { return host::sayCall(words, 60000); }
std::string failure(const std::string& text) { return host::sayCall(text, 7000); }
// What a turn heard, offered in the ask box (without a countdown unless hands-free).
std::string offered(const std::string& words, int countdown = 0) { return host::heardCall(words, countdown); }
const std::string hush = host::hushCall();

class VoiceListening : public HelperTest {
 protected:
  void SetUp() override {
    HelperTest::SetUp();
    // The agent that answers the spoken questions never ends, so a task stays running.
    install("never-exits", "claude");
  }

  std::vector<std::string> stageCalls() {
    std::vector<std::string> out;
    for (const auto& c : page().evaluated) {
      if (c.rfind("nestkin.say(", 0) == 0 || c == host::hushCall() || c.rfind("nestkin.listening(", 0) == 0 ||
          c.rfind("nestkin.heard(", 0) == 0 || c == host::holdCall() || c.rfind("nestkin.chat(", 0) == 0) {
        out.push_back(c);
      }
    }
    return out;
  }

  void run(const Step& s, platform::SpeechInHandlers& saved) {
    auto& ears = backend->ears();
    switch (s.kind) {
      case Step::press:
        backend->key().press(true);
        saved = ears.handlers;
        break;
      case Step::release: backend->key().press(false); break;
      case Step::micDown:
        app->didReceiveScriptMessage(Json{{"type", "listenStart"}});
        saved = ears.handlers;
        break;
      case Step::micUp: app->didReceiveScriptMessage(Json{{"type", "listenEnd"}}); break;
      case Step::open: ears.handlers.onOpen(std::nullopt); break;
      case Step::noMic: ears.handlers.onOpen(s.text); break;
      case Step::words: ears.handlers.onWords(s.text, false); break;
      case Step::finalWords: ears.handlers.onWords(s.text, true); break;
      case Step::error: ears.handlers.onError(s.text); break;
      case Step::advance: clock().advance(s.seconds); break;
      // The stream opening for a turn that already ended (the handlers kept from before).
      case Step::lateOpen: saved.onOpen(std::nullopt); break;
      // The person sends the ask box.
      case Step::send: app->didReceiveScriptMessage(Json{{"type", "ask"}, {"text", s.text}}); break;
    }
  }
};

TEST_F(VoiceListening, TurnsAsTheUserMeetsThem) {
  const std::string heardWords = "what is in my notes folder";
  const Case cases[] = {
      {"held key: partial words, release, the final words are asked",
       true,
       {{Step::press}, {Step::open}, {Step::words, "what is"}, {Step::words, "what is in my notes"}, {Step::release},
        {Step::finalWords, heardWords}, {Step::send, heardWords}},
       {on, listening, bubble("what is"), bubble("what is in my notes"), bubble(heardWords), off, hush, offered(heardWords),
        onIt},
       heardWords,
       1},
      {"the microphone button works the same way",
       true,
       {{Step::micDown}, {Step::open}, {Step::words, "hello"}, {Step::micUp}, {Step::finalWords, "hello there"},
        {Step::send, "hello there"}},
       {on, listening, bubble("hello"), bubble("hello there"), off, hush, offered("hello there"), onIt},
       "hello there",
       1},
      {"a press while recording does nothing; its release ends the turn",
       true,
       {{Step::press}, {Step::open}, {Step::press}, {Step::words, "stop"}, {Step::release}, {Step::finalWords, "stop it"},
        {Step::send, "stop it"}},
       {on, listening, bubble("stop"), bubble("stop it"), off, hush, offered("stop it"), onIt},
       "stop it",
       1},
      {"a final result while the key is held offers the words at once; the release only ends listening",
       true,
       {{Step::press}, {Step::open}, {Step::finalWords, heardWords}, {Step::release}, {Step::send, heardWords}},
       {on, listening, bubble(heardWords), off, hush, offered(heardWords), off, onIt},
       heardWords,
       0},
      {"release after silence asks nothing and clears the bubble",
       true,
       {{Step::press}, {Step::open}, {Step::release}, {Step::finalWords, "  "}},
       {on, listening, bubble("  "), off, host::hushCall()},
       std::nullopt,
       1},
      {"the 60-second limit ends the turn and offers what was heard",
       true,
       {{Step::press}, {Step::open}, {Step::words, "tell me"}, {Step::advance, "", 59.9}, {Step::advance, "", 0.1},
        {Step::finalWords, "tell me a story"}, {Step::release}, {Step::send, "tell me a story"}},
       {on, listening, bubble("tell me"), bubble("tell me a story"), off, hush, offered("tell me a story"), off, onIt},
       "tell me a story",
       1},
      {"a recogniser that never finishes: the words heard by then are offered",
       true,
       {{Step::press}, {Step::open}, {Step::words, "open my notes"}, {Step::release}, {Step::advance, "", 59.9},
        {Step::advance, "", 0.1}, {Step::send, "open my notes"}},
       {on, listening, bubble("open my notes"), off, hush, offered("open my notes"), onIt},
       "open my notes",
       1},
      {"release while the microphone opens cancels the turn",
       true,
       {{Step::press}, {Step::release}, {Step::lateOpen}, {Step::advance, "", 61}},
       {on, listening, off, host::hushCall()},
       std::nullopt,
       0},
      {"an error mid-way offers what was heard; the person corrects it before sending",
       true,
       {{Step::press}, {Step::open}, {Step::words, "find my"}, {Step::error, "the microphone stopped (Broken pipe)"},
        {Step::send, "find my letters"}},
       {on, listening, bubble("find my"), off, hush, offered("find my"), onIt},
       "find my letters",
       0,
       "listening: the microphone stopped (Broken pipe)"},
      {"an error with nothing heard clears the bubble; the release then only ends listening",
       true,
       {{Step::press}, {Step::open}, {Step::error, "the speech model did not load"}, {Step::release}},
       {on, listening, off, host::hushCall(), off},
       std::nullopt,
       0,
       "listening: the speech model did not load"},
      {"no sound server: the sentence stays after the release",
       true,
       {{Step::press}, {Step::noMic, "Connection refused"}, {Step::release}},
       {on, listening, off, failure("I couldn't turn on the microphone."), off},
       std::nullopt,
       0,
       "listening: no microphone (Connection refused)"},
      {"no recogniser installed",
       false,
       {{Step::press}, {Step::open}, {Step::release}},
       {on, listening, off, failure("I can't hear right now. Speech recognition isn't available."), off},
       std::nullopt,
       0,
       "listening: no speech recogniser installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bare();
    fs::remove(globals().supportDir / "desktop.log");
    backend->ears() = {};
    backend->ears().isAvailable = c.recogniser;
    app->voice.registerKey();
    backend->voice().stops = 0;
    page().evaluated.clear();
    platform::SpeechInHandlers saved;
    for (const auto& s : c.steps) {
      run(s, saved);
      if (s.kind == Step::press || s.kind == Step::micDown) {
        EXPECT_EQ(app->behaviour.mood(), "listen") << "shown at once";
      }
    }
    EXPECT_EQ(stageCalls(), c.calls);
    EXPECT_EQ(backend->ears().starts, 1) << "one turn, however often the key was pressed";
    EXPECT_EQ(backend->ears().finishes, c.finishes);
    EXPECT_FALSE(backend->ears().running) << "the turn's recogniser was let go";
    EXPECT_GE(backend->voice().stops, 1) << "listening cuts speech off";
    EXPECT_FALSE(app->voice.inTurn());
    if (c.asked) {
      ASSERT_TRUE(app->helper.asking());
      EXPECT_EQ(app->helper.lastAsk(), *c.asked);
      EXPECT_TRUE(app->helper.spokenAsk());
    } else {
      EXPECT_FALSE(app->helper.asking());
    }
    if (!c.logged.empty()) {
      EXPECT_EQ(countLog(c.logged), 1) << logText();
    }
    app.reset();
  }
}

// A turn that heard "open my notes", up to the words being offered in the ask box.
void hearOpenMyNotes(platform::headless::HeadlessBackend& backend) {
  backend.key().press(true);
  backend.ears().handlers.onOpen(std::nullopt);
  backend.key().press(false);
  backend.ears().handlers.onWords("open my notes", true);
}

TEST_F(VoiceListening, WordsHeardWaitInTheAskBoxUntilThePersonSendsThem) {
  bare();
  app->voice.registerKey();
  hearOpenMyNotes(*backend);
  EXPECT_TRUE(app->voice.heard().offered());
  EXPECT_FALSE(app->voice.heard().counting());
  clock().advance(600);
  EXPECT_FALSE(app->helper.asking()) << "nothing reaches an agent before the person sends it";
  // Closed unsent: the words are dropped; a question typed later is not a spoken one.
  app->didReceiveScriptMessage(Json{{"type", "chatClosed"}});
  EXPECT_FALSE(app->voice.heard().offered());
  app->didReceiveScriptMessage(Json{{"type", "ask"}, {"text", "open my notes"}});
  ASSERT_TRUE(app->helper.asking());
  EXPECT_FALSE(app->helper.spokenAsk());
}

TEST_F(VoiceListening, HandsFreeTheWordsAreAskedWhenTheCountdownRunsOut) {
  bare();
  app->defaults.set("handsFree", true);
  app->voice.registerKey();
  page().evaluated.clear();
  hearOpenMyNotes(*backend);
  EXPECT_EQ(stageCalls(),
            (std::vector<std::string>{on, listening, bubble("open my notes"), off, hush, offered("open my notes", 3)}));
  clock().advance(2.99);
  EXPECT_FALSE(app->helper.asking());
  clock().advance(0.01);
  ASSERT_TRUE(app->helper.asking());
  EXPECT_EQ(app->helper.lastAsk(), "open my notes");
  EXPECT_TRUE(app->helper.spokenAsk());
  EXPECT_FALSE(app->voice.heard().offered());
  auto calls = stageCalls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{host::chatCall(false), onIt}));
}

TEST_F(VoiceListening, TheHandsFreeCountdownStopsForAKeyAClickOrTheTalkKey) {
  struct StopCase {
    const char* name;
    std::function<void(Nestkin&, platform::headless::HeadlessBackend&)> stop;
    bool holdCall;      // the host tells the page to stop showing it
    bool stillOffered;  // the words stay for the person to send
  } cases[] = {
      {"a key or a click in the page", [](Nestkin& a, platform::headless::HeadlessBackend&) { a.didReceiveScriptMessage(Json{{"type", "hold"}}); },
       false, true},
      {"the talk key (which listens again)",
       [](Nestkin&, platform::headless::HeadlessBackend& b) { b.key().press(true); },
       true, true},
      {"the microphone button (which listens again)",
       [](Nestkin& a, platform::headless::HeadlessBackend&) { a.didReceiveScriptMessage(Json{{"type", "listenStart"}}); }, true, true},
      {"closing the box", [](Nestkin& a, platform::headless::HeadlessBackend&) { a.didReceiveScriptMessage(Json{{"type", "chatClosed"}}); },
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bare();
    backend->ears() = {};
    app->defaults.set("handsFree", true);
    app->voice.registerKey();
    hearOpenMyNotes(*backend);
    clock().advance(2);
    page().evaluated.clear();
    c.stop(*app, *backend);
    EXPECT_FALSE(app->voice.heard().counting());
    auto calls = stageCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), host::holdCall()), c.holdCall ? 1 : 0);
    clock().advance(30);
    EXPECT_FALSE(app->helper.asking()) << "stopped: nothing is asked";
    EXPECT_EQ(app->voice.heard().offered(), c.stillOffered);
    if (c.stillOffered) {
      // Sent by the person after all, it is still the spoken question.
      app->didReceiveScriptMessage(Json{{"type", "ask"}, {"text", "open my notes folder"}});
      ASSERT_TRUE(app->helper.asking());
      EXPECT_TRUE(app->helper.spokenAsk());
      EXPECT_EQ(app->helper.lastAsk(), "open my notes folder");
    }
    app.reset();
  }
}

TEST_F(VoiceListening, TheRecordingLimitIsSixtySeconds) {
  bare();
  app->voice.registerKey();
  backend->key().press(true);
  backend->ears().handlers.onOpen(std::nullopt);
  clock().advance(59.999);
  EXPECT_EQ(backend->ears().finishes, 0);
  EXPECT_TRUE(app->voice.recording());
  clock().advance(0.001);
  EXPECT_EQ(backend->ears().finishes, 1);
}

TEST_F(VoiceListening, ANewTurnAfterARefusalTriesTheMicrophoneAgain) {
  bare();
  app->voice.registerKey();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    page().evaluated.clear();
    backend->key().press(true);
    EXPECT_EQ(backend->ears().starts, attempt);
    backend->ears().handlers.onOpen(std::string("Connection refused"));
    backend->key().press(false);
    // The release leaves the sentence in the bubble.
    EXPECT_EQ(stageCalls(),
              (std::vector<std::string>{on, listening, off, failure("I couldn't turn on the microphone."), off}));
  }
}

TEST_F(VoiceListening, TheTalkKeyIsNamedInTheLogAndTheMenuOnlyWhenItWorks) {
  struct KeyCase {
    int status;
    std::string label;
    std::string logLine;
    bool row;
    bool missingRow = false;  // the desktop offers no global key at all
  } cases[] = {
      {0, "Shift-Alt-Space", "talk key: Shift-Alt-Space", true},
      {10, "", "talk key: none (10)", false},
      {-1, "", "talk key: none (-1)", false},
      {platform::noTalkKeyHere, "", "talk key: none (-3)", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    bare();
    fs::remove(globals().supportDir / "desktop.log");
    backend->key().status = c.status;
    app->voice.registerKey();
    EXPECT_EQ(app->voice.keyLabel(), c.label);
    EXPECT_EQ(countLog(c.logLine), 1) << logText();
    bool row = false;
    bool missingRow = false;
    for (const auto& item : app->menuItems()) {
      row = row || item.title == "Hold Shift-Alt-Space to talk to Pebble";
      missingRow = missingRow || item.title == "No talk key on this desktop: use the microphone button";
    }
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(missingRow, c.missingRow);
    app.reset();
    backend->key().status = 0;
  }
}

TEST_F(VoiceListening, TheProgramRegistersTheTalkKeyAtStartUp) {
  start();
  EXPECT_EQ(app->voice.keyLabel(), "Shift-Alt-Space");
  EXPECT_EQ(countLog("talk key: Shift-Alt-Space"), 1) << logText();
}

}  // namespace
}  // namespace nk::test
