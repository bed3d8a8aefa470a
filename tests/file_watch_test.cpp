// Watching a file with inotify: each kind of change is told on the main loop; a folder that goes
// away is told once, and then nothing more.
#include <fstream>

#include "platform/posix/file_watch.h"
#include "support.h"

namespace nk::test {

namespace {

class FileWatchTest : public ::testing::Test {
 protected:
  TempHome home;
  platform::headless::VirtualLoop loop{fixedStart()};
  std::unique_ptr<platform::FileWatcher> watcher = platform::makeInotifyWatcher(loop);
  int changes = 0;
  int losses = 0;

  std::unique_ptr<platform::FileWatch> watch(const fs::path& file) {
    return watcher->watch(file, [this] { ++changes; }, [this] { ++losses; });
  }
  // Waits (in real time) until a change was told.
  bool told() {
    return loop.waitFor([this] { return changes > 0; }, 10);
  }
  static void append(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
  }
};

TEST_F(FileWatchTest, EachKindOfChangeIsTold) {
  struct Case {
    const char* what;
    bool before;  // the file exists before the watch starts
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"appended to", true, [](const fs::path& f) { append(f, "line\n"); }},
      {"created", false, [](const fs::path& f) { append(f, "line\n"); }},
      {"replaced", true,
       [](const fs::path& f) {
         spit(f.parent_path() / "new", "other\n");
         fs::rename(f.parent_path() / "new", f);
       }},
      {"removed", true, [](const fs::path& f) { fs::remove(f); }},
      {"truncated", true, [](const fs::path& f) { std::ofstream(f, std::ios::trunc); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = home.root / ("case" + std::to_string(++n));
    fs::create_directories(dir);
    fs::path file = dir / "mood.log";
    if (c.before) spit(file, "old\n");
    changes = 0;
    auto w = watch(file);
    ASSERT_TRUE(w);
    c.change(file);
    EXPECT_TRUE(told());
  }
}

TEST_F(FileWatchTest, AFileThatIsALinkIsWatchedThroughItsTarget) {
  fs::create_directories(home.root / "logs");
  fs::create_directories(home.root / "elsewhere");
  fs::path target = home.root / "elsewhere" / "real.log";
  spit(target, "");
  fs::create_symlink(target, home.root / "logs" / "mood.log");
  auto w = watch(home.root / "logs" / "mood.log");
  ASSERT_TRUE(w);
  append(target, "line\n");
  EXPECT_TRUE(told());
}

TEST_F(FileWatchTest, ManyWritesAreToldAsFewCalls) {
  fs::path file = home.root / "mood.log";
  auto w = watch(file);
  ASSERT_TRUE(w);
  for (int i = 0; i < 500; ++i) append(file, "line\n");
  ASSERT_TRUE(told());
  // A call waits in the loop only one at a time: whatever came in meanwhile is told by the next.
  loop.runPosted();
  EXPECT_LE(changes, 2);
}

TEST_F(FileWatchTest, AFolderThatGoesAwayIsToldOnceAndThenNothing) {
  fs::path dir = home.root / "support";
  fs::create_directories(dir);
  auto w = watch(dir / "mood.log");
  ASSERT_TRUE(w);
  fs::remove_all(dir);
  ASSERT_TRUE(loop.waitFor([this] { return losses > 0; }, 10));
  fs::create_directories(dir);
  append(dir / "mood.log", "line\n");
  changes = 0;
  loop.runPosted();
  EXPECT_EQ(losses, 1);
  EXPECT_EQ(changes, 0);
}

TEST_F(FileWatchTest, AMissingFolderCannotBeWatched) {
  EXPECT_FALSE(watch(home.root / "nowhere" / "mood.log"));
}

TEST_F(FileWatchTest, NoCallComesAfterTheWatchIsGone) {
  fs::path file = home.root / "mood.log";
  auto w = watch(file);
  ASSERT_TRUE(w);
  append(file, "line\n");
  ASSERT_TRUE(told());  // the thread has posted at least once
  append(file, "more\n");
  w.reset();  // joins the thread: anything it posted is already in the loop
  changes = 0;
  loop.runPosted();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(losses, 0);
}

}  // namespace

}  // namespace nk::test
