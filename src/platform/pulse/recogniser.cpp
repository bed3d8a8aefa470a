#include "platform/pulse/recogniser.h"

#include <pocketsphinx.h>

namespace nk::platform::pulse {

namespace fs = std::filesystem;

fs::path defaultSpeechModel() { return fs::path(NESTKIN_SPEECH_MODELS) / "en-us"; }

bool speechModelInstalled(const fs::path& model) {
  std::error_code ec;
  return fs::is_directory(model / "en-us", ec) && fs::is_regular_file(model / "en-us.lm.bin", ec) &&
         fs::is_regular_file(model / "cmudict-en-us.dict", ec);
}

std::unique_ptr<Recogniser> Recogniser::load(const fs::path& model, std::string& error,
                                             const std::vector<std::pair<std::string, std::string>>& extra) {
  if (!speechModelInstalled(model)) {
    error = "no speech model in " + model.string();
    return nullptr;
  }
  std::vector<std::string> args = {"-hmm",  (model / "en-us").string(), "-lm",    (model / "en-us.lm.bin").string(),
                                   "-dict", (model / "cmudict-en-us.dict").string(), "-logfn", "/dev/null"};
  for (const auto& [k, v] : extra) {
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
