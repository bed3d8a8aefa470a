// Speech out against a real PulseAudio daemon of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>

#include "../sound_server.h"
#include "platform/pulse/speech_out.h"

namespace {

namespace fs = std::filesystem;
using nk::platform::pulse::PulseSpeechOut;

const std::string longText =
    "This answer goes on for a long while, sentence after sentence, so that it is still being spoken "
    "when the user asks the pet to be quiet, and then it goes on a little longer still.";

// Counts the utterances whose first samples reached the server.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  void one() {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
  }
  // The bound only keeps a broken build from hanging the suite.
  bool waitFor(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return count >= n; });
  }
};

class SpeechOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nestkin-speech-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    unsetenv("PULSE_SERVER");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// A sink that takes nothing (suspended, as a sound card can be) fills the stream at once; a stop
// must still cut the utterance off and let the next one start, and the speaker must still end.
TEST_F(SpeechOutTest, AStopEndsAnUtteranceTheServerIsNotTaking) {
  nk::sound::SoundServer server(dir / "sound");
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(nk::sound::run({"pactl", "suspend-sink", "nestkin_test", "1"}, server.env()), 0);
  setenv("PULSE_SERVER", server.address().c_str(), 1);
  Heard heard;
  {
    PulseSpeechOut out;
    out.onFirstAudio = [&] { heard.one(); };
    out.speak(longText, "en-US");
    ASSERT_TRUE(heard.waitFor(1));
    out.stop();
    out.speak("And now something short.", "en-US");
    EXPECT_TRUE(heard.waitFor(2));
    out.speak(longText, "en-US");
    EXPECT_TRUE(heard.waitFor(3));
  }  // the destructor ends the worker while it waits for the server
}

// Without a sound server the words are dropped; nothing waits for them.
TEST_F(SpeechOutTest, WithoutAServerTheWordsAreDropped) {
  setenv("PULSE_SERVER", ("unix:" + (dir / "nothing-here").string()).c_str(), 1);
  Heard heard;
  {
    PulseSpeechOut out;
    out.onFirstAudio = [&] { heard.one(); };
    out.speak(longText, "en-US");
    out.speak("Again.", "en-US");
  }
  EXPECT_EQ(heard.count, 0);
}

}  // namespace
