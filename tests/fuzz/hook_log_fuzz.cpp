// The hook log reader against a file another program appends to, truncates and replaces. The
// input is a list of steps separated by 0xFE bytes; each step's first byte says what it does.
#include <sys/stat.h>
#include <unistd.h>

#include "follow/hook_log.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nk;
  auto& ready = fuzz::readyApp();
  Nestkin& app = *ready.app;
  const auto& file = globals().moodLog;
  std::error_code ec;
  fs::remove(file, ec);
  // A reader of its own for each input, handing what it reads to the program as the program's
  // own reader does.
  HookLog reader(*ready.backend, file, app.hookLogHooks());
  reader.start();

  std::string_view rest = fuzz::bytes(data, size);
  while (!rest.empty()) {
    auto end = rest.find('\xFE');
    std::string_view step = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (step.empty()) continue;
    unsigned op = static_cast<unsigned char>(step[0]) % 4;
    step.remove_prefix(1);
    if (op <= 1) {
      std::ofstream(file, std::ios::binary | std::ios::app).write(step.data(), static_cast<std::streamsize>(step.size()));
    } else if (op == 2) {
      struct stat st {};
      off_t size = ::stat(file.c_str(), &st) == 0 ? st.st_size : 0;
      if (::truncate(file.c_str(), size ? static_cast<off_t>(step.size()) % (size + 1) : 0) != 0) {
      }
    } else {
      fuzz::write(file.string() + ".new", step);
      fs::rename(file.string() + ".new", file, ec);
    }
    // As the program does: a slice per turn, the rest on the following turns.
    reader.check();
    ready.clock().runPosted();
    for (const auto& event : reader.readAll()) {
      if (!event.is_object()) std::abort();
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && reader.offset() > static_cast<std::uint64_t>(st.st_size)) std::abort();
    ready.forget();
  }
  return 0;
}
