// Voice figures: the recogniser's real-time factor and word error rate over short spoken requests
// of the kind users ask a helper, and how soon speech out reaches the sound server after `speak`.
// The requests are spoken by espeak-ng in three voices and speeds, each reported on its own, and
// the recorded human speech that pocketsphinx's test data ships (read prose and card names, far
// from what people ask a helper) shows what the helper language model does to other speech. None
// of the requests here is among the examples the helper language model is built from.
//
//   build/voice_bench                  the general model alone, then the mixed one (as shipped)
//   BENCH_ALL=1 build/voice_bench      also the other settings tried (slower)
//   BENCH_VERBOSE=1 build/voice_bench  every transcript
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
#include "voice/language_model.h"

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

// Requests of other shapes, for a second look at the same voices.
const std::vector<std::string> otherRequests = {
    "please close all my windows",
    "what was the score of the game",
    "how long will it take to walk to the station",
    "draw a picture of a house",
    "play the radio",
    "who is the president of france",
    "why is the sky blue",
    "start a new document",
};

// Recorded human speech from pocketsphinx's test data, with its transcripts.
struct Recorded {
  std::string file;
  std::string words;
};
const std::string testData = "/usr/share/pocketsphinx/test/data/";
const std::vector<Recorded> recorded = {
    {"goforward.raw", "go forward ten meters"},
    {"cards/001.wav", "ten of clubs"},
    {"cards/002.wav", "four queen of clubs"},
    {"cards/003.wav", "seven of clubs"},
    {"cards/004.wav", "five five"},
    {"cards/005.wav", "eight of spades four of clubs seven of hearts"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
     "and mister john dashwood had then leisure to consider how much there might be prudently in his power to do "
     "for them"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0880.wav", "he was not an ill disposed young man"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0890.wav",
     "unless to be rather cold hearted and rather selfish is to be ill disposed"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
     "had he married a more a amiable woman he might have been made still more respectable than he was"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0930.wav", "he might even have been made amiable himself"},
};

// One body of speech: what was said and its samples.
struct Speech {
  std::string name;
  std::vector<std::string> words;
  std::vector<std::vector<std::int16_t>> audio;
};

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Setting {
  std::string name;
  nk::platform::pulse::RecogniserSettings recogniser;
};

struct Score {
  double cpu = 0, seconds = 0, errors = 0, words = 0;
  std::size_t exact = 0, count = 0;
};

void recognition(const std::vector<Speech>& bodies, const Setting& setting) {
  std::string error;
  auto start = std::chrono::steady_clock::now();
  auto r = Recogniser::load(nk::platform::pulse::defaultSpeechModel(), error, setting.recogniser);
  double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    std::printf("%s: could not load: %s\n", setting.name.c_str(), error.c_str());
    return;
  }
  std::printf("%s (load %.1f s)\n", setting.name.c_str(), loadSeconds);
  Score all;
  for (const auto& body : bodies) {
    Score score;
    for (std::size_t i = 0; i < body.words.size(); ++i) {
      const auto& samples = body.audio[i];
      double before = threadSeconds();
      r->begin();
      // Fed as the microphone feeds it: 100 ms at a time, with partial words read now and then.
      for (std::size_t at = 0; at < samples.size(); at += 1600) {
        r->feed(samples.data() + at, std::min<std::size_t>(1600, samples.size() - at));
        if ((at / 1600) % 3 == 2) (void)r->words();
      }
      std::string heard = r->end();
      score.cpu += threadSeconds() - before;
      score.seconds += double(samples.size()) / nk::platform::pulse::recogniserRate;
      double wer = nk::sound::wordErrorRate(body.words[i], heard);
      double n = double(nk::sound::wordsOf(body.words[i]).size());
      score.errors += wer * n;
      score.words += n;
      score.exact += wer == 0;
      ++score.count;
      if (std::getenv("BENCH_VERBOSE")) std::printf("      %-44s -> %s\n", body.words[i].c_str(), heard.c_str());
    }
    std::printf("    %-46s word error rate %3.0f%%   %2zu/%-2zu exact   real-time factor %.2f\n", body.name.c_str(),
                score.errors / score.words * 100, score.exact, score.count, score.cpu / score.seconds);
    if (body.name.rfind("human", 0) == 0) continue;  // reported, but not part of the target
    all.cpu += score.cpu;
    all.seconds += score.seconds;
    all.errors += score.errors;
    all.words += score.words;
    all.exact += score.exact;
    all.count += score.count;
  }
  double rtf = all.cpu / all.seconds, wer = all.errors / all.words;
  std::printf("    %-46s word error rate %3.0f%% (target <= 15%%: %s)   %zu/%zu exact   real-time factor %.2f "
              "(target <= 0.5: %s)\n",
              "all synthetic speech", wer * 100, wer <= 0.15 ? "met" : "MISSED", all.exact, all.count, rtf,
              rtf <= 0.5 ? "met" : "MISSED");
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
  struct Voice {
    std::string name;
    std::vector<std::string> options;
  };
  const std::vector<Voice> voices = {
      {"en-us+klatt2, 140 words a minute", {"-v", "en-us+klatt2", "-s", "140"}},
      {"en-us, 175 words a minute", {"-v", "en-us", "-s", "175"}},
      {"en-gb+f3, 160 words a minute", {"-v", "en-gb+f3", "-s", "160"}},
  };
  std::vector<Speech> bodies;
  for (const auto& [set, list] : {std::pair{"requests", &phrases}, std::pair{"other requests", &otherRequests}}) {
    for (const auto& v : voices) {
      Speech body{std::string(set) + ", " + v.name, *list, {}};
      for (const auto& p : *list) {
        body.audio.push_back(nk::sound::spokenSamples(p, work, v.options));
        if (body.audio.back().empty()) {
          std::printf("voice bench: espeak-ng or sox failed\n");
          return 1;
        }
      }
      bodies.push_back(std::move(body));
    }
  }
  Speech human{"human speech (pocketsphinx test data)", {}, {}};
  for (const auto& rec : recorded) {
    fs::path raw = work / "recorded.raw";
    fs::path from = testData + rec.file;
    std::vector<std::string> convert = {"sox", "-V1"};
    if (from.extension() == ".raw") convert.insert(convert.end(), {"-t", "raw", "-r", "16000", "-b", "16", "-c", "1", "-e", "signed"});
    convert.insert(convert.end(), {from.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", raw.string()});
    if (!fs::exists(from) || nk::sound::run(convert) != 0) continue;
    std::ifstream in(raw, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    human.words.push_back(rec.words);
    human.audio.push_back(std::move(samples));
  }
  if (human.words.empty()) std::printf("no recorded speech (the pocketsphinx-testdata package is not installed)\n");
  else bodies.push_back(std::move(human));
  double seconds = 0;
  for (const auto& b : bodies) {
    for (const auto& a : b.audio) seconds += double(a.size()) / nk::platform::pulse::recogniserRate;
  }
  std::printf("%zu bodies of speech, %.1f s in all\n", bodies.size(), seconds);

  std::vector<Setting> settings = {
      {"general language model alone", {{}, 0.0}},
      {"general mixed with the helper requests' model (as shipped)", {}},
  };
  if (std::getenv("BENCH_ALL")) {
    settings.push_back({"helper share 0.3", {{}, 0.3}});
    settings.push_back({"helper share 0.7", {{}, 0.7}});
    settings.push_back({"mixed, language weight 10", {{{"-lw", "10"}}, 0.5}});
    settings.push_back({"mixed, single pass", {{{"-fwdflat", "no"}, {"-bestpath", "no"}}, 0.5}});
    settings.push_back({"mixed, narrow beams", {{{"-beam", "1e-40"}, {"-wbeam", "1e-30"}, {"-maxhmmpf", "3000"}}, 0.5}});
    settings.push_back({"mixed, no silence removal", {{{"-remove_silence", "no"}}, 0.5}});
  }
  const std::string helperModel = nk::voice::arpaModel(nk::voice::sentencesOf(nk::voice::helperQuestions()));
  for (auto& s : settings) {
    s.recogniser.helperModel = helperModel;
    recognition(bodies, s);
  }
  firstAudio(work);
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
