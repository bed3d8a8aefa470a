// The real program while another program floods the hook log: a quit asked for in the middle of
// the flood still ends the program in order, by itself.
#include <csignal>
#include <fstream>

#include "session.h"

namespace nk::desktop {

TEST(HookFlood, SigtermDuringAFloodEndsTheProgramInOrder) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  char tmpl[] = "/tmp/nestkin-desktop-res-XXXXXX";
  fs::path scratch = mkdtemp(tmpl);
  {
    Program pet(x.display(), makeResources(scratch / "res", testPage("stage.html")));
    ASSERT_TRUE(waitUntil([&] {
      for (const auto& line : pet.log())
        if (line.rfind("started with ", 0) == 0) return true;
      return false;
    })) << pet.errors();

    // A million lines: a mood first, so the test sees the program reading, then lines it reads
    // and drops, with a mood now and then.
    std::string flood = R"({"event":"FloodStart","mood":"think"})" "\n";
    for (int i = 1; i < 1000000; ++i) {
      if (i % 50000 == 0) flood += R"({"event":"Marker","mood":"work","tool":"Read"})" "\n";
      else flood += R"({"event":"Noise","mood":"no-such-mood","n":)" + std::to_string(i) + "}\n";
    }
    std::ofstream(pet.root() / "data" / "Nestkin" / "mood.log", std::ios::binary | std::ios::app) << flood;
    ASSERT_TRUE(pet.waitForLine("claude code FloodStart -> think")) << pet.errors();

    ::kill(pet.pid(), SIGTERM);
    // The limit only keeps a hung program from hanging the test.
    EXPECT_EQ(pet.waitExit(std::chrono::seconds(120)), std::optional<int>(0))
        << "the program did not end by itself after SIGTERM\n" << pet.errors();
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

}  // namespace nk::desktop
