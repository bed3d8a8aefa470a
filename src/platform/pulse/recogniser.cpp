#include "platform/pulse/recogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/ngram_model.h>
#include <unistd.h>

#include <cstdio>


namespace nk::platform::pulse {

namespace fs = std::filesystem;

namespace {

// Words people say to a helper that the general dictionary lacks.
const std::vector<std::pair<const char*, const char*>> extraWords = {
    {"readme", "R IY D M IY"},
    {"json", "JH EY S AH N"},
};

// The helper requests' model, written where the recogniser's reader can take it and removed again.
ngram_model_t* helperModel(cmd_ln_t* config, logmath_t* lmath, const std::string& text, std::string& error) {
  fs::path dir = fs::temp_directory_path();
  std::string name = (dir / "nestkin-lm-XXXXXX").string();
  int fd = mkstemp(name.data());
  if (fd < 0) {
    error = "could not write the helper language model in " + dir.string();
    return nullptr;
  }
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  ngram_model_t* lm = written ? ngram_model_read(config, name.c_str(), NGRAM_ARPA, lmath) : nullptr;
  ::unlink(name.c_str());
  if (!lm) error = "the helper language model did not load";
  return lm;
}

}  // namespace

fs::path defaultSpeechModel() { return fs::path(NESTKIN_SPEECH_MODELS) / "en-us"; }

bool speechModelInstalled(const fs::path& model) {
  std::error_code ec;
  return fs::is_directory(model / "en-us", ec) && fs::is_regular_file(model / "en-us.lm.bin", ec) &&
         fs::is_regular_file(model / "cmudict-en-us.dict", ec);
}

std::unique_ptr<Recogniser> Recogniser::load(const fs::path& model, std::string& error,
                                             const RecogniserSettings& settings) {
  if (!speechModelInstalled(model)) {
    error = "no speech model in " + model.string();
    return nullptr;
  }
  bool mixed = settings.helperWeight > 0 && !settings.helperModel.empty();
  std::string general = (model / "en-us.lm.bin").string();
  std::vector<std::string> args = {"-hmm", (model / "en-us").string(), "-dict", (model / "cmudict-en-us.dict").string(),
                                   "-logfn", "/dev/null"};
  // The mixed model is set up after the decoder; the general one alone loads with it.
  if (!mixed) args.insert(args.end(), {"-lm", general});
  for (const auto& [k, v] : settings.extra) {
    args.push_back(k);
    args.push_back(v);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  std::unique_ptr<Recogniser> r(new Recogniser);
  r->config_ = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
  if (!r->config_) {
    error = "the speech model's settings were refused";
    return nullptr;
  }
  r->decoder_ = ps_init(r->config_);
  if (!r->decoder_) {
    error = "the speech model did not load";
    return nullptr;
  }
  // In the dictionary before any search is made, so the language models' entries for them count.
  for (const auto& [word, phones] : extraWords) ps_add_word(r->decoder_, word, phones, FALSE);
  if (!mixed) return r;

  logmath_t* lmath = ps_get_logmath(r->decoder_);
  ngram_model_t* models[2] = {ngram_model_read(r->config_, general.c_str(), NGRAM_AUTO, lmath), nullptr};
  if (!models[0]) {
    error = "the general language model did not load";
    return nullptr;
  }
  models[1] = helperModel(r->config_, lmath, settings.helperModel, error);
  if (!models[1]) {
    ngram_model_free(models[0]);
    return nullptr;
  }
  std::string generalName = "general", helperName = "helper";
  char* names[2] = {generalName.data(), helperName.data()};
  const float32 weights[2] = {static_cast<float32>(1 - settings.helperWeight), static_cast<float32>(settings.helperWeight)};
  ngram_model_t* mix = ngram_model_set_init(r->config_, models, names, weights, 2);
  // The set holds its own references.
  ngram_model_free(models[0]);
  ngram_model_free(models[1]);
  if (!mix || ps_set_lm(r->decoder_, "mixed", mix) < 0 || ps_set_search(r->decoder_, "mixed") < 0) {
    if (mix) ngram_model_free(mix);
    error = "the mixed language model was refused";
    return nullptr;
  }
  ngram_model_free(mix);
  return r;
}

Recogniser::~Recogniser() {
  if (decoder_) {
    if (inUtterance_) ps_end_utt(decoder_);
    ps_free(decoder_);
  }
  if (config_) cmd_ln_free_r(config_);
}

void Recogniser::begin() {
  if (inUtterance_) ps_end_utt(decoder_);
  inUtterance_ = ps_start_utt(decoder_) == 0;
}

void Recogniser::feed(const std::int16_t* samples, std::size_t count) {
  if (inUtterance_ && count > 0) ps_process_raw(decoder_, samples, count, FALSE, FALSE);
}

std::string Recogniser::words() {
  if (!inUtterance_) return "";
  const char* hyp = ps_get_hyp(decoder_, nullptr);
  return hyp ? hyp : "";
}

std::string Recogniser::end() {
  if (!inUtterance_) return "";
  ps_end_utt(decoder_);
  inUtterance_ = false;
  const char* hyp = ps_get_hyp(decoder_, nullptr);
  return hyp ? hyp : "";
}

}  // namespace nk::platform::pulse
