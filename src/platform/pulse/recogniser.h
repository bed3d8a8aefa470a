#pragma once
// The speech recogniser: pocketsphinx with the general US English acoustic model, fed 16 kHz mono
// audio. Its language model mixes the general English one with a small one built from what people
// ask a helper, so requests come through while other words still can.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;

namespace nk::platform::pulse {

constexpr unsigned recogniserRate = 16000;

// The installed model's folder (acoustic model, language model and dictionary inside).
std::filesystem::path defaultSpeechModel();
bool speechModelInstalled(const std::filesystem::path& model);

struct RecogniserSettings {
  // Extra decoder settings ("-beam", "1e-48"...), after the recogniser's own.
  std::vector<std::pair<std::string, std::string>> extra = {};
  // The helper requests' model (ARPA text, made by the program from its examples) and its share
  // of the mixed language model: without one, or with a share of 0, the general model alone.
  double helperWeight = 0.5;
  std::string helperModel = {};
};

class Recogniser {
 public:
  // nullptr and `error` on failure.
  static std::unique_ptr<Recogniser> load(const std::filesystem::path& model, std::string& error,
                                          const RecogniserSettings& settings = {});
  ~Recogniser();
  Recogniser(const Recogniser&) = delete;
  Recogniser& operator=(const Recogniser&) = delete;

  void begin();
  void feed(const std::int16_t* samples, std::size_t count);
  // The best words so far.
  std::string words();
  // Ends the utterance: the final words.
  std::string end();

 private:
  Recogniser() = default;
  cmd_ln_s* config_ = nullptr;
  ps_decoder_s* decoder_ = nullptr;
  bool inUtterance_ = false;
};

}  // namespace nk::platform::pulse
