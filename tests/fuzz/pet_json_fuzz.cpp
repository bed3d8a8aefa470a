// pet.json to the catalogue, and the catalogue's record to the page's configuration.
#include "fuzz_support.h"
#include "pets/pet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nk;
  auto dir = fuzz::home() / "pet";
  fuzz::write(dir / "pet.json", fuzz::bytes(data, size));
  fuzz::write(dir / "stage.js", "// pet\n");
  if (auto pet = readPet(dir)) {
    Json config = Json::object();
    config["name"] = pet->name;
    config["options"] = pet->options;
    (void)jsonText(config);
    (void)pet->label("walk");
  }
  return 0;
}
