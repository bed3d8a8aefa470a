// The hook log reader on real files: offsets, unfinished lines, truncation, junk, start-up.
#include <sys/stat.h>

#include <functional>

#include "follow/hook_log.h"
#include "support.h"

namespace nk::test {

namespace {

std::string line(const std::string& mood, const std::string& event = "E", double at = 0) {
  Json j = {{"mood", mood}, {"event", event}};
  if (at != 0) j["at"] = at;
  return j.dump() + "\n";
}

std::vector<std::string> moodsOf(const std::vector<Json>& objects) {
  std::vector<std::string> out;
  for (const auto& o : objects) out.push_back(o.value("mood", std::string("-")));
  return out;
}

class FollowReader : public AppTest {
 protected:
  fs::path moodLog() { return globals().moodLog; }
  void append(const std::string& bytes) {
    makePrivateFolder(moodLog().parent_path());
    std::ofstream(moodLog(), std::ios::binary | std::ios::app) << bytes;
  }
  // Replaces the file as an editor or `mv` would.
  void replace(const std::string& bytes) {
    auto tmp = moodLog().parent_path() / "mood.log.new";
    spit(tmp, bytes);
    fs::rename(tmp, moodLog());
  }
  std::vector<std::string> claudeLines() {
    std::vector<std::string> out;
    for (auto& l : logLines())
      if (l.rfind("claude code ", 0) == 0) out.push_back(l);
    return out;
  }
  // A reader of the log made alone, on the headless backend: what its checks act on is kept in
  // `events`.
  HookLog& reader() {
    if (!reader_) {
      HookLogHooks hooks;
      hooks.paused = [] { return false; };
      hooks.wanted = [] { return true; };
      hooks.event = [this](const Json& event) { events.push_back(event); };
      reader_ = std::make_unique<HookLog>(*backend, moodLog(), std::move(hooks));
    }
    return *reader_;
  }
  void TearDown() override {
    reader_.reset();
    events.clear();
    AppTest::TearDown();
  }
  std::vector<Json> events;

 private:
  std::unique_ptr<HookLog> reader_;
};

TEST_F(FollowReader, TwoLinesAndHalfAThirdThenTheRest) {
  std::string a = line("think"), b = line("search"), c = line("walk");
  append(a + b + c.substr(0, 7));
  EXPECT_EQ(moodsOf(reader().readAll()), (std::vector<std::string>{"think", "search"}));
  EXPECT_EQ(reader().offset(), a.size() + b.size());
  EXPECT_TRUE(reader().readAll().empty()) << "an unfinished line waits";
  EXPECT_EQ(reader().offset(), a.size() + b.size());
  append(c.substr(7));
  EXPECT_EQ(moodsOf(reader().readAll()), (std::vector<std::string>{"walk"}));
  EXPECT_EQ(reader().offset(), fs::file_size(moodLog()));
}

TEST_F(FollowReader, MissingFileYieldsNothingAndKeepsTheOffset) {
  append(line("search", std::string(1000, 'e')));
  ASSERT_EQ(reader().readAll().size(), 1u);
  const auto offset = reader().offset();
  fs::remove(moodLog());
  EXPECT_TRUE(reader().readAll().empty());
  EXPECT_EQ(reader().offset(), offset);
  append(line("think"));
  // The file is shorter than the offset: it is read from its beginning.
  EXPECT_EQ(moodsOf(reader().readAll()), (std::vector<std::string>{"think"}));
}

TEST_F(FollowReader, TruncationAndShorterReplacementRestartFromTheBeginning) {
  struct Case {
    const char* name;
    std::string replacement;            // what the file becomes after two lines were read
    std::vector<std::string> expected;  // the next read
  };
  std::vector<Case> cases = {
      {"truncated to zero", "", {}},
      {"replaced by a shorter file", line("done") + line("listen", "x") + "{\"mood\":\"wa", {"done", "listen"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome caseHome;
    SetUp();
      replace(line("think", "a long event name to make the first file longer") + line("search", "another long name"));
    ASSERT_EQ(reader().readAll().size(), 2u);
    replace(c.replacement);
    EXPECT_EQ(moodsOf(reader().readAll()), c.expected);
    if (c.replacement.empty()) {
      EXPECT_EQ(reader().offset(), 0u);
      append(line("fetch"));
      EXPECT_EQ(moodsOf(reader().readAll()), (std::vector<std::string>{"fetch"})) << "read from the start";
    } else {
      EXPECT_EQ(reader().offset(), line("done").size() + line("listen", "x").size());
    }
    TearDown();
  }
}

TEST_F(FollowReader, JunkLinesAreSkippedWithoutHarmingTheirNeighbours) {
  append(line("think") + "[]\n" + "hello\n" + "\n" + "\xff\xfe\x80 not text\n" + "{\"mood\":\"walk\"\n" +
         "\"just a string\"\n" + "{\"mood\":\"search\",\"tool\":\"R\xc3\x28\"}\n" + "42\n" + line("done") +
         "{\"mood\":\"listen\"}\r\n");
  auto got = reader().readAll();
  EXPECT_EQ(moodsOf(got), (std::vector<std::string>{"think", "search", "done", "listen"}));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1]["tool"], "R\xEF\xBF\xBD(") << "invalid UTF-8 is repaired, not dropped";
  EXPECT_EQ(reader().offset(), fs::file_size(moodLog()));
  EXPECT_TRUE(reader().readAll().empty()) << "nothing is read twice";
}

TEST_F(FollowReader, AnOverlongLineIsSkippedUpToItsLineFeed) {
  std::string head = "{\"mood\":\"think\",\"tool\":\"";
  append(line("search") + head + std::string(maxHookLine, 'x'));
  EXPECT_EQ(moodsOf(reader().readAll()), (std::vector<std::string>{"search"}));
  // The growing line is consumed as it comes instead of being re-read on every check.
  EXPECT_EQ(reader().offset(), fs::file_size(moodLog()));
  append(std::string(100000, 'y'));
  EXPECT_TRUE(reader().readAll().empty());
  EXPECT_EQ(reader().offset(), fs::file_size(moodLog()));
  append("\"}\n" + line("walk"));
  EXPECT_EQ(moodsOf(reader().readAll()), (std::vector<std::string>{"walk"})) << "its tail is not a line";

  // A long line that fits is read whole, even across many reads' worth of bytes.
  std::string big = "{\"mood\":\"fetch\",\"tool\":\"" + std::string(maxHookLine - 100, 'z') + "\"}\n";
  append(big.substr(0, 300000));
  EXPECT_TRUE(reader().readAll().empty());
  append(big.substr(300000));
  auto got = reader().readAll();
  ASSERT_EQ(moodsOf(got), (std::vector<std::string>{"fetch"}));
}

TEST_F(FollowReader, AFifoInPlaceOfTheLogIsNotRead) {
  makePrivateFolder(moodLog().parent_path());
  ASSERT_EQ(mkfifo(moodLog().c_str(), 0600), 0);
  // Opening a FIFO for reading would wait for a writer forever.
  EXPECT_TRUE(reader().readAll().empty());
  reader().check();
  EXPECT_EQ(reader().offset(), 0u);
  EXPECT_TRUE(events.empty());
}

// ---- start-up ----

TEST_F(FollowReader, StartUpActsOnlyOnAFreshLastLine) {
  const double now = secondsSince1970(fixedStart());
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> logged;  // the one "claude code" line expected
  };
  std::vector<Case> cases = {
      {"two minutes old", line("search", "Old", now - 30) + line("think", "Recent", now - 120),
       "claude code Recent -> think"},
      {"ten minutes old", line("search", "Old", now - 630) + line("think", "Recent", now - 600), std::nullopt},
      {"a sleep line", line("search", "Old", now - 30) + line("sleep", "SessionEnd", now - 20), std::nullopt},
      {"without a time", line("search", "Old", now - 30) + line("think", "Recent"), std::nullopt},
      {"junk after the last event", line("walk", "Last", now - 10) + "[1,2]\n" + "oops\n", "claude code Last -> walk"},
      {"an unfinished line after it", line("walk", "Last", now - 10) + "{\"mood\":\"think\",\"at\":1", "claude code Last -> walk"},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome caseHome;  // a fresh support folder for each start
    SetUp();
    replace(c.file);
    start();
    auto lines = claudeLines();
    if (c.logged) {
      EXPECT_EQ(lines, (std::vector<std::string>{*c.logged}));
      EXPECT_TRUE(app->follower.lastEvent().has_value());
    } else {
      EXPECT_TRUE(lines.empty()) << lines.front();
      EXPECT_FALSE(app->follower.lastEvent().has_value());
    }
    // The whole backlog of complete lines is consumed at start-up.
    std::string text = slurp(moodLog());
    EXPECT_EQ(app->hookLog.offset(), text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    EXPECT_TRUE(app->hookLog.readAll().empty());
    TearDown();
  }
}

TEST_F(FollowReader, StartUpOnAMoodSheetActsOnNothing) {
  replace(line("think", "Recent", secondsSince1970(fixedStart()) - 5));
  make({"--shoot"});
  app->moodSheet.setShooting(true);
  EXPECT_FALSE(app->hookLog.start()) << "no last line to act on";
  EXPECT_TRUE(claudeLines().empty());
  EXPECT_EQ(app->hookLog.offset(), fs::file_size(moodLog()));
}

// ---- the quarter-second check ----

TEST_F(FollowReader, CheckConsumesLinesEvenWhenItDoesNotActOnThem) {
  struct Case {
    const char* name;
    std::function<void(Nestkin&)> hold;  // what keeps the pet from acting
    std::function<void(Nestkin&)> release;
  };
  struct Task final : platform::ChildProcess {
    int pid() const override { return 1; }
    void terminate() override {}
    bool running() const override { return true; }
  };
  std::vector<Case> cases = {
      {"following switched off", [](Nestkin& a) { a.defaults.set("reactToClaude", false); },
       [](Nestkin& a) { a.defaults.set("reactToClaude", true); }},
      {"a helper task running", [](Nestkin& a) { a.helper.follow(std::make_shared<Task>(), "claude"); },
       [](Nestkin& a) { a.helper.stopTask(); }},
      {"quiet after an answer", [&](Nestkin& a) { a.follower.hushUntil(addSeconds(a.now(), 3.0)); },
       [](Nestkin&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome caseHome;
    SetUp();
    start();
    c.hold(*app);
    append(line("think", "Held") + line("search", "Held"));
    clock().advance(0.25);
    EXPECT_EQ(app->hookLog.offset(), fs::file_size(moodLog())) << "consumed";
    EXPECT_TRUE(claudeLines().empty());
    c.release(*app);
    clock().advance(3.0);
    EXPECT_TRUE(claudeLines().empty()) << "never replayed";
    append(line("walk", "Later"));
    clock().advance(0.25);
    EXPECT_EQ(claudeLines(), (std::vector<std::string>{"claude code Later -> walk"}));
    TearDown();
  }
}

TEST_F(FollowReader, CheckActsOnEachNewLineInOrder) {
  start();
  append(line("think", "A") + "not json\n" + line("search", "B") + line("Think", "C") + line("walk", "D"));
  clock().advance(0.25);
  EXPECT_EQ(claudeLines(), (std::vector<std::string>{"claude code A -> think", "claude code B -> search",
                                                     "claude code D -> walk"}));
  EXPECT_EQ(app->follower.mood(), "walk");
}

}  // namespace

}  // namespace nk::test
