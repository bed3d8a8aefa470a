// The idle cost of the pet: one tick, one pointer poll with a still pointer and one with a
// moving pointer, in nanoseconds per call, with the heap allocations each makes.
// A still pointer must cost no host call and no allocation; the program exits 1 if it does.
//
// The global operator new below counts allocations; it hands out malloc'ed memory, which GCC
// takes for a mismatch once it inlines the matching delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "bench_home.h"
#include "base/log.h"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "base/files.h"
#include "app/globals.h"
#include "app/nestkin.h"
#include "platform/headless/headless.h"

namespace {
std::atomic<unsigned long long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace nk;
namespace fs = std::filesystem;

struct Figure {
  double nanos;
  double allocationsPerCall;
  double hostCallsPerCall;
};

template <class Fn>
Figure measure(platform::headless::RecordingWebView& page, long calls, Fn fn) {
  for (long i = 0; i < calls / 10; ++i) fn(i);  // warm up
  page.evaluated.clear();
  page.evaluated.shrink_to_fit();
  unsigned long long sent = 0;
  unsigned long long before = allocations.load();
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) {
    fn(i);
    if (page.evaluated.size() >= 4096) {
      sent += page.evaluated.size();
      page.evaluated.clear();
    }
  }
  auto end = std::chrono::steady_clock::now();
  unsigned long long made = allocations.load() - before;
  sent += page.evaluated.size();
  page.evaluated.clear();
  double ns = std::chrono::duration<double, std::nano>(end - start).count();
  return {ns / static_cast<double>(calls), static_cast<double>(made) / static_cast<double>(calls),
          static_cast<double>(sent) / static_cast<double>(calls)};
}

void print(const char* name, const Figure& f) {
  std::printf("%-34s %9.1f ns/call  %6.3f allocations/call  %6.3f host calls/call\n", name, f.nanos,
              f.allocationsPerCall, f.hostCallsPerCall);
}

}  // namespace

int main() {
  fs::path root = benchHome();

  platform::headless::HeadlessBackend backend(dateFrom1970(1772454600.0));
  Globals& g = globals();
  std::string error;
  if (!locatePaths(g, "", error)) {
    std::fprintf(stderr, "behaviour_bench: %s\n", error.c_str());
    return 2;
  }
  nk::setLogClock([b = &backend] { return b->loop().now(); });
  makePrivateFolder(g.userPetsDir);

  auto app = std::make_shared<Nestkin>(backend, std::vector<std::string>{"nestkin"});
  app->defaults.set("tipShown", true);
  app->pets.load();
  if (app->pets.empty()) {
    std::fprintf(stderr, "behaviour_bench: no pets\n");
    return 2;
  }
  app->pets.choose(app->pets.front());
  app->createWindow();
  app->window.panel()->show();
  app->loadStage();
  app->didReceiveScriptMessage(Json{{"type", "ready"}, {"ok", true}});
  auto& page = backend.window()->recorder();
  auto& screens = backend.screenKnobs();

  // An idle pet between activities: the tick that runs nearly every second of the program's life.
  app->behaviour.showing("idle", app->behaviour.moodSince());
  app->behaviour.life().nextActivity = addSeconds(app->now(), 1e9);
  app->behaviour.life().napAfter = 1e9;
  const long calls = 2'000'000;

  Figure tick = measure(page, calls, [&](long) { app->tick(); });
  Rect f = app->window.panel()->frame();
  screens.pointerAt = {f.midX() + 40, f.midY() + 10};
  app->behaviour.followMouse();
  Figure still = measure(page, calls, [&](long) { app->behaviour.followMouse(); });
  Figure moving = measure(page, calls / 4, [&](long i) {
    screens.pointerAt = {f.midX() + static_cast<double>(i % 200), f.midY() + 10};
    app->behaviour.followMouse();
  });

  std::printf("behaviour bench (headless backend, %ld calls each)\n", calls);
  print("tick (idle, nothing due)", tick);
  print("followMouse, still pointer", still);
  print("followMouse, moving pointer", moving);

  app.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
  if (still.allocationsPerCall != 0 || still.hostCallsPerCall != 0) {
    std::fprintf(stderr, "behaviour_bench: a still pointer must cost no host call and no allocation\n");
    return 1;
  }
  return 0;
}
