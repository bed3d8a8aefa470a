// The settings file, as a crash or a hand edit may leave it: read, then changed. The change must
// leave a whole, valid settings file, and an unreadable one must be kept aside.
#include "app/settings.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nk;
  auto dir = fuzz::home() / "settings";
  std::error_code ec;
  fs::remove_all(dir, ec);
  auto file = dir / "settings.json";
  fuzz::write(file, fuzz::bytes(data, size));
  Settings settings(file);
  (void)settings.string("pet");
  (void)settings.boolean("hidden");
  (void)settings.number("volume");
  (void)settings.date("sessionAt");
  (void)settings.stringList("folders");
  settings.set("pet", "pebble");
  auto text = readFile(file);
  if (!text) std::abort();
  auto parsed = parseJson(*text);
  if (!parsed || !parsed->is_object() || settings.string("pet") != "pebble") std::abort();
  return 0;
}
