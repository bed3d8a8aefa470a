// When the hook log is looked at: on the platform's word that it changed, or on a timer where the
// platform cannot watch it.
#include <fstream>

#include "follow/hook_log.h"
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
  ASSERT_TRUE(app->hookLog.watching());
  // No time passes: the line is read because the file changed, not because a timer fired.
  append("think");
  EXPECT_TRUE(clock().waitFor([&] { return logged("claude code E -> think"); }, 10));
}

// The reader alone: while the platform tells of changes, no timer looks at the file, and what the
// platform announces is read at once.
TEST_F(FollowWatch, AWatchedLogIsNotAlsoLookedAtOnATimer) {
  backend->files().real = true;
  makePrivateFolder(moodLog().parent_path());
  std::vector<std::string> moods;
  HookLogHooks hooks;
  hooks.paused = [] { return false; };
  hooks.wanted = [] { return true; };
  hooks.event = [&](const Json& event) { moods.push_back(event.value("mood", "")); };
  const auto timers = clock().timerCount();
  HookLog reader(*backend, moodLog(), std::move(hooks));
  EXPECT_FALSE(reader.start()) << "no backlog";
  ASSERT_TRUE(reader.watching());
  EXPECT_EQ(clock().timerCount(), timers) << "no timer looks at the file";
  append("think");
  EXPECT_TRUE(clock().waitFor([&] { return !moods.empty(); }, 10));
  EXPECT_EQ(moods, std::vector<std::string>{"think"});
}

TEST_F(FollowWatch, WithoutAWatchTheLogIsLookedAtFourTimesASecond) {
  start();
  EXPECT_FALSE(app->hookLog.watching());
  EXPECT_TRUE(logged("hook log: not watched, looked at four times a second"));
  append("think");
  clock().advance(0.25);
  EXPECT_TRUE(logged("claude code E -> think"));
}

TEST_F(FollowWatch, AWatchLostWithItsFolderFallsBackToTheTimerAndComesBack) {
  backend->files().real = true;
  start();
  ASSERT_TRUE(app->hookLog.watching());
  // The log's folder alone goes away (the diagnostic log lives beside it, so it is moved aside).
  fs::path folder = moodLog().parent_path();
  fs::rename(folder, folder.string() + ".gone");
  ASSERT_TRUE(clock().waitFor([&] { return !app->hookLog.watching(); }, 10));
  fs::rename(folder.string() + ".gone", folder);
  append("think");
  clock().advance(0.25);
  EXPECT_TRUE(logged("claude code E -> think")) << "read on the timer";
  clock().advance(HookWatch::pollSeconds * HookWatch::pollsPerRetry);
  EXPECT_TRUE(app->hookLog.watching()) << "watched again";
  append("search");
  EXPECT_TRUE(clock().waitFor([&] { return logged("claude code E -> search"); }, 10));
}

}  // namespace

}  // namespace nk::test
