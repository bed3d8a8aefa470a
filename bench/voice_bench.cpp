// Voice figures: the recogniser's real-time factor and word error rate over short spoken requests
// of the kind users ask a helper (made with espeak-ng), and how soon speech out reaches the sound
// server after `speak`.
//
//   build/voice_bench                  the default decoder, then a single-pass one
//   BENCH_ALL=1 build/voice_bench      also the other settings tried (slower)
//   build/voice_bench speech           only how soon speech out starts
//
// The real-time factor is the decoding thread's CPU time over the audio's length, so it reads the
// same on a busy machine. First audio runs against a PulseAudio daemon of the bench's own.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <thread>

#include "../tests/sound_server.h"
#include "platform/pulse/recogniser.h"
#include "platform/pulse/speech_out.h"

namespace {

namespace fs = std::filesystem;
using nk::platform::pulse::Recogniser;

const std::vector<std::string> phrases = {
    "what is in my notes folder",
    "summarise the last email draft",
    "what time is my next meeting",
    "open my documents folder",
    "find the file about the budget",
    "read me the first line of my notes",
    "how many files are in my downloads",
    "make a list of things to buy",
    "what did i write yesterday",
    "remind me to call my mother",
    "check the spelling in my letter",
    "what is the weather like today",
    "tell me a short joke",
    "add milk and eggs to the shopping list",
    "which files changed this week",
    "write a short reply to the last message",
    "search my notes for the word project",
    "what is the biggest file in this folder",
    "rename the report to final report",
    "count the words in my essay",
    "show me the newest photo",
    "what does the readme say",
};

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Setting {
  std::string name;
  std::vector<std::pair<std::string, std::string>> extra;
};

void recognition(const std::vector<std::vector<std::int16_t>>& audio, const Setting& setting) {
  std::string error;
  auto start = std::chrono::steady_clock::now();
  auto r = Recogniser::load(nk::platform::pulse::defaultSpeechModel(), error, setting.extra);
  double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    std::printf("%-28s could not load: %s\n", setting.name.c_str(), error.c_str());
    return;
  }
  double cpu = 0, seconds = 0, errors = 0, words = 0;
  std::size_t exact = 0;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    const auto& samples = audio[i];
    double before = threadSeconds();
    r->begin();
    // Fed as the microphone feeds it: 100 ms at a time, with partial words read now and then.
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
      r->feed(samples.data() + at, std::min<std::size_t>(1600, samples.size() - at));
      if ((at / 1600) % 3 == 2) (void)r->words();
    }
    std::string heard = r->end();
    cpu += threadSeconds() - before;
    seconds += double(samples.size()) / nk::platform::pulse::recogniserRate;
    double wer = nk::sound::wordErrorRate(phrases[i], heard);
    double n = double(nk::sound::wordsOf(phrases[i]).size());
    errors += wer * n;
    words += n;
    exact += wer == 0;
    if (std::getenv("BENCH_VERBOSE")) std::printf("    %-44s -> %s\n", phrases[i].c_str(), heard.c_str());
  }
  double rtf = cpu / seconds, wer = errors / words;
  std::printf("%-28s load %.1f s   real-time factor %.2f (target <= 0.5: %s)   word error rate %.0f%%   %zu/%zu exact\n",
              setting.name.c_str(), loadSeconds, rtf, rtf <= 0.5 ? "met" : "MISSED", wer * 100, exact, phrases.size());
}

void firstAudio(const fs::path& work) {
  nk::sound::SoundServer server(work / "sound");
  if (!server.ok()) {
    std::printf("first audio: pulseaudio did not start\n");
    return;
  }
  setenv("PULSE_SERVER", server.address().c_str(), 1);
  std::mutex mutex;
  std::chrono::steady_clock::time_point asked, heard;
  bool arrived = false;
  nk::platform::pulse::PulseSpeechOut out;
  out.onFirstAudio = [&] {
    std::lock_guard lock(mutex);
    heard = std::chrono::steady_clock::now();
    arrived = true;
  };
  std::vector<double> ms;
  for (std::size_t i = 0; i < 12; ++i) {
    {
      std::lock_guard lock(mutex);
      arrived = false;
      asked = std::chrono::steady_clock::now();
    }
    out.speak(phrases[i], "en-US");
    for (int wait = 0; wait < 1000; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard lock(mutex);
      if (arrived) break;
    }
    std::lock_guard lock(mutex);
    if (arrived) ms.push_back(std::chrono::duration<double, std::milli>(heard - asked).count());
    out.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  unsetenv("PULSE_SERVER");
  if (ms.size() < 2) {
    std::printf("first audio: speech never reached the server\n");
    return;
  }
  double cold = ms.front();
  std::vector<double> warm(ms.begin() + 1, ms.end());
  std::sort(warm.begin(), warm.end());
  double median = warm[warm.size() / 2];
  std::printf("first audio after speak: first utterance %.1f ms (loads the voice), then median %.1f ms, worst %.1f ms "
              "over %zu (target <= 50 ms: %s)\n",
              cold, median, warm.back(), warm.size(), median <= 50 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/nestkin-voice-bench-XXXXXX";
  fs::path work = mkdtemp(tmpl);
  if (argc > 1 && std::string(argv[1]) == "speech") {
    firstAudio(work);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
  }
  std::vector<std::vector<std::int16_t>> audio;
  double seconds = 0;
  for (const auto& p : phrases) {
    audio.push_back(nk::sound::spokenSamples(p, work));
    if (audio.back().empty()) {
      std::printf("voice bench: espeak-ng or sox failed\n");
      return 1;
    }
    seconds += double(audio.back().size()) / nk::platform::pulse::recogniserRate;
  }
  std::printf("%zu phrases, %.1f s of espeak-ng speech (voice en-us+klatt2, 140 words a minute)\n", phrases.size(),
              seconds);

  std::vector<Setting> settings = {
      {"general model (as shipped)", {}},
      {"single pass", {{"-fwdflat", "no"}, {"-bestpath", "no"}}},
  };
  if (std::getenv("BENCH_ALL")) {
    settings.push_back({"language weight 10", {{"-lw", "10"}}});
    settings.push_back({"narrow beams", {{"-beam", "1e-40"}, {"-wbeam", "1e-30"}, {"-maxhmmpf", "3000"}}});
    settings.push_back({"every other frame", {{"-ds", "2"}}});
  }
  for (const auto& s : settings) recognition(audio, s);
  firstAudio(work);
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
