// The real recogniser with its mixed language model, on espeak-ng's speech: requests of the kind
// people ask a helper come through close to what was said, and so do words the general
// dictionary lacks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "../sound_server.h"
#include "platform/pulse/recogniser.h"
#include "voice/language_model.h"

namespace {

namespace fs = std::filesystem;
using nk::platform::pulse::Recogniser;

TEST(Recogniser, HearsHelperRequestsCloseToWhatWasSaid) {
  char tmpl[] = "/tmp/nestkin-recogniser-XXXXXX";
  fs::path work = mkdtemp(tmpl);
  std::string error;
  // The helper requests' model, made from the program's examples as the program makes it.
  nk::platform::pulse::RecogniserSettings settings;
  settings.helperModel = nk::voice::arpaModel(nk::voice::sentencesOf(nk::voice::helperQuestions()));
  auto r = Recogniser::load(nk::platform::pulse::defaultSpeechModel(), error, settings);
  ASSERT_TRUE(r) << error;
  // None of these is among the examples the helper model is built from.
  const std::vector<std::string> said = {"what is the weather like today", "what does the readme say",
                                         "open my documents folder", "count the words in my essay"};
  double errors = 0, words = 0;
  for (const auto& phrase : said) {
    auto samples = nk::sound::spokenSamples(phrase, work);
    ASSERT_FALSE(samples.empty());
    r->begin();
    for (std::size_t at = 0; at < samples.size(); at += 1600)
      r->feed(samples.data() + at, std::min<std::size_t>(1600, samples.size() - at));
    std::string heard = r->end();
    double n = double(nk::sound::wordsOf(phrase).size());
    errors += nk::sound::wordErrorRate(phrase, heard) * n;
    words += n;
    RecordProperty(phrase, heard);
  }
  EXPECT_LE(errors / words, 0.25);
  std::error_code ec;
  fs::remove_all(work, ec);
}

TEST(Recogniser, AModelFolderWithoutAModelIsAClearError) {
  std::string error;
  EXPECT_FALSE(Recogniser::load("/nonexistent", error));
  EXPECT_EQ(error, "no speech model in /nonexistent");
}

}  // namespace
