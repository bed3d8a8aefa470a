// The real program on a real display: signals that are not its own to handle neither crash it
// (the script engine keeps to a signal of its own) nor stop it; the ones that ask it to end end
// it in order.
#include <csignal>

#include "session.h"

namespace nk::desktop {

TEST(Signals, OutsideUserSignalsAreIgnoredAndAHangupEndsTheProgramInOrder) {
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
    // The page is up and its script engine running: user signals from outside land now.
    for (int i = 0; i < 5; ++i) {
      ::kill(pet.pid(), SIGUSR1);
      ::kill(pet.pid(), SIGUSR2);
    }
    // Still there and still answering: another start finds it and asks it to show its pet.
    EXPECT_NE(pet.startAgain().find("already running"), std::string::npos) << pet.errors();
    ASSERT_TRUE(pet.running()) << pet.errors();
    ::kill(pet.pid(), SIGHUP);
    EXPECT_EQ(pet.waitExit(std::chrono::seconds(60)), std::optional<int>(0))
        << "the program did not end by itself after SIGHUP\n" << pet.errors();
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

}  // namespace nk::desktop
