// A pet archive to the installer. Nothing may be written outside the pets folder (and the
// temporary folder, which must be empty again afterwards), and no half-made copy may stay.
#include "fuzz_support.h"

namespace {

void expect(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nk;
  auto& ready = fuzz::readyApp();
  const fs::path& root = fuzz::home();
  auto zip = root / "in" / "pet.zip";
  fuzz::write(zip, fuzz::bytes(data, size));
  auto installed = ready.app->pets.install(zip);

  std::error_code ec;
  expect(fs::is_empty(root / "tmp", ec));
  for (const auto& entry : fs::directory_iterator(root)) {
    auto name = entry.path().filename().string();
    expect(name == "data" || name == "config" || name == "tmp" || name == "res" || name == "in");
  }
  const auto& pets = globals().userPetsDir;
  for (const auto& entry : fs::directory_iterator(pets)) {
    auto name = entry.path().filename().string();
    expect(name[0] != '.');
    expect(readPet(entry.path()).has_value());
    fs::remove_all(entry.path(), ec);
  }
  expect(!installed || !installed->empty());
  ready.forget();
  return 0;
}
