// Talking to the pet on a real desktop with real sound: a PulseAudio daemon of the test's own
// whose null sink's monitor is the microphone, espeak-ng's speech played into it while the talk
// key is held with xdotool, the real recogniser, a fake agent that answers, and the answer read
// out loud into the same sink.
#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "../sound_server.h"
#include "session.h"

namespace nk::desktop {

namespace {

const fs::path agents = testsDir() / "fixtures" / "agents";

class VoiceDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nestkin-voice-XXXXXX";
    root = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The fake agent, where the program looks for Claude Code first.
  static void installAgent(const Program& program) {
    fs::path bin = program.root() / ".local" / "bin";
    fs::create_directories(bin);
    fs::copy_file(agents / "claude-result-then-linger", bin / "claude");
    fs::copy_file(agents / "common.sh", bin / "common.sh");
  }

  static std::string argAfter(const std::vector<std::string>& args, const std::string& option) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == option) return args[i + 1];
    }
    return "";
  }

  static std::vector<std::string> agentArgs(const Program& program) {
    std::string all = slurp(program.root() / "agent-args");
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
      out.push_back(all.substr(start, nul - start));
    return out;
  }

  static bool hasLineStarting(const Program& program, const std::string& prefix) {
    for (const auto& l : program.log()) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  fs::path root;
};

TEST_F(VoiceDesktop, AQuestionSpokenWhileTheTalkKeyIsHeldIsAskedAndAnsweredOutLoud) {
  sound::SoundServer server(root / "sound");
  ASSERT_TRUE(server.ok()) << "pulseaudio did not start";
  // espeak-ng's voice is far from the speech the recogniser's general model was trained on, so
  // the transcript is only close: the phrase's key word and most of its words, not all of them.
  const std::string phrase = "open my documents folder";
  const std::string answer = "It is open now.";
  // The question, with a little silence after it so that the last word is in before the release.
  ASSERT_TRUE(sound::spokenWav(phrase, root / "spoken.wav"));
  ASSERT_EQ(sound::run({"sox", "-V1", (root / "spoken.wav").string(), (root / "question.wav").string(), "pad", "0.2",
                        "0.8"}),
            0);

  Xvfb x;
  ASSERT_TRUE(x.ok());
  auto res = makeResources(root / "res", testPage("stage.html"));
  Program nk(x.display(), res, {}, {},
             {{"PULSE_SERVER", server.address()}, {"FAKE_RESULT", answer}, {"FAKE_LINGER", "0"}});
  installAgent(nk);
  ASSERT_TRUE(nk.waitForLine("talk key: Shift-Alt-Space")) << testing::PrintToString(nk.log());
  ASSERT_TRUE(nk.waitForNote("loaded"));

  capture(x.display(), {"xdotool", "keydown", "shift+alt+space"});
  ASSERT_TRUE(nk.waitForNote("call listening [true]"));
  EXPECT_TRUE(nk.waitForNote("call say [\"I'm listening\u2026\",60000]"));
  // The turn records once the stream is open; the question goes in only then.
  ASSERT_TRUE(waitUntil([&] { return server.recordings() >= 1; })) << testing::PrintToString(nk.log());
  ASSERT_TRUE(server.play(root / "question.wav"));
  // While the key is held (and repeats), the turn goes on: nothing was asked yet.
  EXPECT_FALSE(fs::exists(nk.root() / "agent-args"));
  EXPECT_EQ(nk.count("stage error: call listening [false]"), 0u);
  // The monitor, from here on: only the pet's own speech reaches it.
  sound::Recording spoken(server, root / "answer.raw");
  capture(x.display(), {"xdotool", "keyup", "shift+alt+space"});

  // The recogniser finishes and the words go into the ask box, close to what was said.
  std::string heardNote;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& n : nk.notes()) {
          if (n.rfind("call heard [", 0) == 0) heardNote = n;
        }
        return !heardNote.empty();
      },
      180000ms))
      << testing::PrintToString(nk.log());
  auto args = nlohmann::json::parse(heardNote.substr(std::string("call heard ").size()));
  std::string heard = args.at(0).get<std::string>();
  EXPECT_EQ(args.at(1), 0) << "no countdown unless the user chose hands-free";
  EXPECT_LE(sound::wordErrorRate(phrase, heard), 0.25) << "heard \"" << heard << "\"";
  EXPECT_TRUE(nk.waitForNote("call listening [false]"));
  // The words heard went into the bubble while the turn ran.
  EXPECT_TRUE(nk.waitForNote("call say [" + std::string("\"") + heard + "\",60000]")) << testing::PrintToString(nk.log());
  // Nothing reaches an agent until the person sends the box, however long it waits.
  EXPECT_FALSE(fs::exists(nk.root() / "agent-args"));
  EXPECT_FALSE(hasLineStarting(nk, "asked claude ("));

  // Enter sends it, as a spoken question.
  capture(x.display(), {"xdotool", "key", "Return"});
  ASSERT_TRUE(waitUntil([&] { return !argAfter(agentArgs(nk), "--").empty(); }, 60000ms))
      << testing::PrintToString(nk.log());
  std::string asked = argAfter(agentArgs(nk), "--");
  EXPECT_EQ(asked, heard);
  EXPECT_TRUE(hasLineStarting(nk, "asked claude ("));

  // The answer is shown and, since the question was spoken, read out loud into the sink.
  ASSERT_TRUE(waitUntil([&] { return hasLineStarting(nk, "stage error: call say [\"" + answer + "\","); }))
      << testing::PrintToString(nk.log());
  EXPECT_TRUE(waitUntil([&] { return sound::loudest(spoken.samples()) > 1000; }))
      << "loudest " << sound::loudest(spoken.samples());
  // The question itself is never logged.
  for (const auto& line : nk.log()) {
    if (line.rfind("stage error: call ", 0) == 0) continue;  // the test page's own notes of its calls
    EXPECT_EQ(line.find(asked), std::string::npos) << line;
  }
  EXPECT_TRUE(nk.running());
}

TEST_F(VoiceDesktop, WithoutASoundServerTheTurnFailsWithASentenceAndThePetGoesOn) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  auto res = makeResources(root / "res", testPage("stage.html"));
  Program nk(x.display(), res, {}, {}, {{"PULSE_SERVER", "unix:" + (root / "no-server").string()}});
  ASSERT_TRUE(nk.waitForLine("talk key: Shift-Alt-Space"));
  ASSERT_TRUE(nk.waitForNote("loaded"));
  // Every reply is read out too, into no sound device at all.
  nk.settings().set("talkOutLoud", true);
  const std::string sentence = "stage error: call say [\"I couldn't turn on the microphone.\",7000]";
  for (std::size_t turn = 1; turn <= 2; ++turn) {
    SCOPED_TRACE(turn);
    capture(x.display(), {"xdotool", "keydown", "shift+alt+space"});
    ASSERT_TRUE(nk.waitForLine(sentence, turn)) << testing::PrintToString(nk.log());
    capture(x.display(), {"xdotool", "keyup", "shift+alt+space"});
    ASSERT_TRUE(nk.waitForLine("stage error: call listening [false]", 2 * turn));
  }
  EXPECT_TRUE(hasLineStarting(nk, "listening: no microphone ("));
  // The release left the sentence on show.
  EXPECT_EQ(nk.count("stage error: call hush []"), 0u);
  EXPECT_TRUE(nk.running());
}

}  // namespace
}  // namespace nk::desktop
