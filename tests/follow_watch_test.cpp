// When the hook log is looked at: on the platform's word that it changed, or on a timer where the
// platform cannot watch it.
#include <fstream>

#include "support.h"

namespace nk::test {

namespace {

class FollowWatch : public AppTest {
 protected:
  fs::path moodLog() { return globals().moodLog; }
  void append(const std::string& mood) {
    makePrivateFolder(moodLog().parent_path());
    std::ofstream(moodLog(), std::ios::binary | std::ios::app) << Json{{"mood", mood}, {"event", "E"}}.dump() << "\n";
  }
  bool logged(const std::string& line) {
    auto lines = logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(FollowWatch, AWatchedLogIsReadWhenItChangesAndNotOtherwise) {
  backend->files().real = true;
  start();
  ASSERT_TRUE(app->hookWatch->watching());
  // No time passes: the line is read because the file changed, not because a timer fired.
  append("think");
  EXPECT_TRUE(clock().waitFor([&] { return logged("claude code E -> think"); }, 10));
  // Nor is the file looked at on a timer: a line that nobody announces stays unread.
  auto offset = app->logOffset;
  app->hookWatch.reset();
  append("search");
  clock().advance(5);
  EXPECT_EQ(app->logOffset, offset);
}

TEST_F(FollowWatch, WithoutAWatchTheLogIsLookedAtFourTimesASecond) {
  start();
  EXPECT_FALSE(app->hookWatch->watching());
  EXPECT_TRUE(logged("hook log: not watched, looked at four times a second"));
  append("think");
  clock().advance(0.25);
  EXPECT_TRUE(logged("claude code E -> think"));
}

TEST_F(FollowWatch, AWatchLostWithItsFolderFallsBackToTheTimerAndComesBack) {
  backend->files().real = true;
  start();
  ASSERT_TRUE(app->hookWatch->watching());
  // The log's folder alone goes away (the diagnostic log lives beside it, so it is moved aside).
  fs::path folder = moodLog().parent_path();
  fs::rename(folder, folder.string() + ".gone");
  ASSERT_TRUE(clock().waitFor([&] { return !app->hookWatch->watching(); }, 10));
  fs::rename(folder.string() + ".gone", folder);
  append("think");
  clock().advance(0.25);
  EXPECT_TRUE(logged("claude code E -> think")) << "read on the timer";
  clock().advance(HookWatch::pollSeconds * HookWatch::pollsPerRetry);
  EXPECT_TRUE(app->hookWatch->watching()) << "watched again";
  append("search");
  EXPECT_TRUE(clock().waitFor([&] { return logged("claude code E -> search"); }, 10));
}

}  // namespace

}  // namespace nk::test
