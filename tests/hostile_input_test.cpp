// What the program reads but does not control (its settings after a crash or a hand edit, the
// hook log, an agent's output, the page's messages) taken at its worst: nested without end,
// special files, floods, huge values. Nothing may crash, hang or grow without bound.
#include <sys/stat.h>

#include <functional>

#include "app/housekeeping.h"
#include "base/log.h"
#include "follow/hook_log.h"
#include "helper/task.h"
#include "support.h"

namespace nk::test {

namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST(JsonLimits, DepthAndSizeAreBounded) {
  struct Case {
    std::string text;
    bool parses;
  } cases[] = {
      {nested(256), true},
      {nested(257), false},
      {nested(300000), false},
      {"{\"a\":" + nested(300000) + "}", false},
      // Brackets inside strings are text, not nesting.
      {"[\"" + std::string(1000, '[') + "\"]", true},
      {"[\"\\\"" + std::string(1000, '{') + "\"]", true},
      {"[" + std::string(1000, ' ') + "]", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parseJson(c.text).has_value(), c.parses) << c.text.substr(0, 40);
  EXPECT_TRUE(parseJson("[1]", JsonLimits{3, 10}));
  EXPECT_FALSE(parseJson("[1 ]", JsonLimits{3, 10}));
}

class HostileInput : public AppTest {
 protected:
  fs::path settingsFile() { return globals().configDir / "settings.json"; }
};

// Each place that reads outside JSON, fed 300,000 levels of nesting.
TEST_F(HostileInput, DeepNestingIsRefusedEverywhere) {
  spit(settingsFile(), "{\"pet\":" + nested(300000) + "}");
  makePet(globals().userPetsDir / "deep", "{\"id\":\"deep\",\"name\":\"Deep\",\"options\":" + nested(300000) + "}");
  spit(globals().moodLog, "");
  Nestkin& n = start();
  EXPECT_FALSE(n.defaults.object("pet"));
  for (const auto& p : n.pets) EXPECT_NE(p.id, "deep");
  std::ofstream(globals().moodLog, std::ios::app) << "{\"mood\":" << nested(300000) << "}\n";
  EXPECT_TRUE(n.hookLog.readAll().empty());
  Box box;
  int lines = 0;
  eachLine(box, "{\"type\":" + nested(300000) + "}\n", [&](std::string_view line) {
    ++lines;
    EXPECT_FALSE(parseJson(line));
  });
  EXPECT_EQ(lines, 1);
}

// A FIFO under a name the program reads must neither block it nor be taken for the file.
TEST_F(HostileInput, FifosAreNotRead) {
  makePrivateFolder(settingsFile().parent_path());
  ASSERT_EQ(mkfifo(settingsFile().c_str(), 0600), 0);
  EXPECT_FALSE(readFile(settingsFile()));
  Settings settings(settingsFile());
  EXPECT_FALSE(settings.string("pet"));
  // Not a file: left alone, and the program runs on the defaults.
  EXPECT_FALSE(settings.usable());
  settings.set("pet", "pebble");
  EXPECT_FALSE(settings.string("pet"));
  EXPECT_TRUE(fs::is_fifo(settingsFile()));
}

TEST_F(HostileInput, SettingsAreWrittenThroughALinkAndEveryCorruptFileIsKept) {
  auto dotfiles = home.root / "dotfiles" / "nestkin.json";
  spit(dotfiles, R"({"size":"Large"})");
  makePrivateFolder(settingsFile().parent_path());
  fs::create_symlink(dotfiles, settingsFile());
  Settings settings(settingsFile());
  settings.set("pet", "pebble");
  EXPECT_TRUE(fs::is_symlink(settingsFile()));
  EXPECT_EQ(Settings(dotfiles).string("pet"), "pebble");
  EXPECT_EQ(settings.string("size"), "Large");

  const char* corrupt[] = {"{first", "{second", "{third"};
  for (const char* text : corrupt) {
    spit(dotfiles, text);
    settings.set("pet", "pebble");
    EXPECT_EQ(settings.string("pet"), "pebble");
  }
  EXPECT_EQ(slurp(dotfiles.string() + ".corrupt"), "{first");
  EXPECT_EQ(slurp(dotfiles.string() + ".corrupt.2"), "{second");
  EXPECT_EQ(slurp(dotfiles.string() + ".corrupt.3"), "{third");
  EXPECT_TRUE(fs::is_symlink(settingsFile()));
}

TEST_F(HostileInput, LoggedValuesAreBounded) {
  makePrivateFolder(globals().supportDir);
  // Twenty hook lines with huge tool names: the log stays small.
  std::string huge(1 << 20, 'T');
  for (int i = 0; i < 20; ++i) log("claude code PreToolUse " + huge);
  auto lines = linesOf(logText());
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_LE(fs::file_size(globals().supportDir / "desktop.log"), 20 * (maxLogMessage + 30));
  EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "\u2026");
  // A cut never splits a character.
  std::string wide;
  while (wide.size() < 3 * maxLogMessage) wide += "\u00e9\u20ac";
  EXPECT_TRUE(validUtf8(boundedLogMessage(wide)));
  EXPECT_LE(boundedLogMessage(wide).size(), maxLogMessage);
  EXPECT_EQ(boundedLogMessage("short"), "short");
}

// A flood in the hook log is read a slice per turn of the main loop, all of it in the end, in order.
TEST_F(HostileInput, AHookFloodIsReadInSlices) {
  HookLog reader(*backend, globals().moodLog, {});
  spit(globals().moodLog, "");
  std::string flood;
  const int total = 5000;
  for (int i = 0; i < total; ++i) flood += "{\"n\":" + std::to_string(i) + "}\n";
  flood += "{\"n\":";  // and a partial line that waits
  std::ofstream(globals().moodLog, std::ios::app) << flood;
  std::vector<int> seen;
  auto collect = [&](std::string_view line) {
    if (auto o = hookObject(line)) seen.push_back((*o)["n"].get<int>());
  };
  int calls = 0;
  while (reader.read(collect)) {
    ++calls;
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(calls) * HookBudget{}.lines);
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
  EXPECT_FALSE(reader.read(collect)) << "the partial line waits";
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(total));

  // A line longer than the byte budget is still read whole, not asked for again and again.
  std::ofstream(globals().moodLog, std::ios::app) << "-1,\"pad\":\"" << std::string(100000, 'p') << "\"}\n";
  seen.clear();
  EXPECT_FALSE(reader.read(collect, HookBudget{10, 1000}));
  EXPECT_EQ(seen, std::vector<int>{-1});
}

// What is held from an agent stays bounded, whatever it sends.
TEST(AgentOutput, HeldBytesAreBounded) {
  Box out;
  std::vector<std::string> lines;
  auto each = [&](std::string_view l) { lines.emplace_back(l.substr(0, 20)); };
  // Raw bytes without a line feed: dropped once past the line limit, up to the next LF.
  std::string chunk(1 << 20, 'x');
  for (std::size_t sent = 0; sent < 3 * maxAgentLine; sent += chunk.size()) {
    eachLine(out, chunk, each);
    keepHead(out, chunk);
    EXPECT_LE(out.data.size(), maxAgentLine + chunk.size());
  }
  EXPECT_TRUE(lines.empty());
  eachLine(out, "tail of the long line\n{\"type\":\"result\"}\n{\"part", each);
  EXPECT_EQ(lines, (std::vector<std::string>{"{\"type\":\"result\"}"}));
  EXPECT_EQ(out.data, "{\"part");
  EXPECT_EQ(out.all.size(), maxKeptStdout);

  Box err;
  std::string line = "Error: something went wrong\n";
  for (int i = 0; i < 100000; ++i) keepTail(err, line);
  keepTail(err, "the real reason\n");
  EXPECT_LE(err.all.size(), 2 * maxKeptStderr);
  EXPECT_EQ(err.all.substr(err.all.size() - 16), "the real reason\n");
}

TEST_F(HostileInput, StartCleansOurStaleTemporariesOnly) {
  auto support = globals().supportDir, config = globals().configDir;
  const std::vector<fs::path> stale = {config / ".settings.json.Ab12Cd", support / ".memory.md.x1Y2z3",
                                       support / ".recent.md.QQQQQQ", support / ".desktop.log.a1b2c3"};
  const std::vector<fs::path> kept = {support / "memory.md", support / ".memory.md.bak", support / "notes.txt",
                                      config / ".settings.json.toolong1"};
  for (const auto& f : stale) spit(f, "half");
  for (const auto& f : kept) spit(f, "mine");
  fs::create_directories(globals().userPetsDir / ".adding-1234" / "x");
  fs::create_directories(globals().userPetsDir / ".replaced-5678");
  start();
  for (const auto& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_FALSE(fs::exists(globals().userPetsDir / ".adding-1234"));
  EXPECT_FALSE(fs::exists(globals().userPetsDir / ".replaced-5678"));
}

TEST_F(HostileInput, StartMakesOurFoldersAndInstalledPetsPrivate) {
  auto pet = makePet(globals().userPetsDir / "otter", R"({"id":"otter","name":"Otter"})");
  spit(settingsFile(), "{}");
  auto outside = home.root / "elsewhere.txt";
  spit(outside, "x");
  fs::permissions(outside, fs::perms(0644));
  fs::create_symlink(outside, pet / "link");
  for (const auto& d : {globals().supportDir, globals().configDir, globals().userPetsDir, pet})
    fs::permissions(d, fs::perms(0755));
  fs::permissions(pet / "stage.js", fs::perms(0755));
  fs::permissions(pet / "pet.json", fs::perms(0644));
  start();
  for (const auto& d : {globals().supportDir, globals().configDir, globals().userPetsDir, pet})
    EXPECT_EQ(modeOf(d), 0700u) << d;
  EXPECT_EQ(modeOf(pet / "stage.js"), 0600u);
  EXPECT_EQ(modeOf(pet / "pet.json"), 0600u);
  EXPECT_EQ(modeOf(outside), 0644u) << "a link is not followed";
}

// A page whose script never yields stops answering pings: logged, and the built-in pet comes back.
TEST_F(HostileInput, AnUnresponsivePageFallsBackToTheBuiltInPet) {
  makePet(globals().userPetsDir / "spinner", R"({"id":"spinner","name":"Spinner"})");
  Settings(settingsFile()).set("pet", "spinner");
  Nestkin& n = start();
  ASSERT_EQ(n.pet()->id, "spinner");
  clock().advance(60);
  EXPECT_EQ(page().terminations, 0) << "a page that answers is left alone";
  EXPECT_GT(page().pings, 0);
  int loads = page().loads;

  page().responsive = false;
  clock().advance(60);
  EXPECT_EQ(page().terminations, 1);
  EXPECT_EQ(n.pet()->id, "pebble");
  EXPECT_EQ(page().loads, loads + 1);
  auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Spinner's stage stopped responding"), lines.end());
  EXPECT_EQ(n.defaults.string("pet"), "spinner") << "the user's choice stays";
  clock().advance(60);
  EXPECT_EQ(page().terminations, 1);
}

}  // namespace nk::test
