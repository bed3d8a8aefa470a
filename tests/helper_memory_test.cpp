// The memory file, the conversation log, the persona and the work folders.
#include <sys/stat.h>

#include "helper_support.h"
#include "helper/pet_name.h"

namespace nk::test {

namespace {

const std::string header =
    "# What your pet remembers about you\n# Edit or delete lines freely. Your pet reads this before every task.\n\n";

int modeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class Memory : public HelperTest {};

}  // namespace

TEST_F(Memory, FactsAreKeptOnceInOrderAndAtMostEighty) {
  bare();
  EXPECT_EQ(header.size(), 107u);
  EXPECT_TRUE(app->memory.memories().empty()) << "no file is an empty memory";
  app->memory.remember({"likes tea", "has a cat", "likes tea"});
  app->memory.remember({"has a cat", "Likes tea"});
  EXPECT_EQ(slurp(app->memory.memoryFile()), header + "- likes tea\n- has a cat\n- Likes tea\n");
  EXPECT_EQ(modeOf(app->memory.memoryFile()), 0600);
  EXPECT_EQ(countLog("remembered 3 thing(s)"), 1) << "the facts given, not the facts added";
  EXPECT_EQ(countLog("remembered 2 thing(s)"), 1);

  // Lines the user typed without the mark are read past and dropped at the next write.
  spit(app->memory.memoryFile(), header + "my own note\n- one\n\n- two\n");
  EXPECT_EQ(app->memory.memories(), (std::vector<std::string>{"- one", "- two"}));
  std::vector<std::string> many;
  for (int i = 0; i < 79; ++i) many.push_back("fact " + std::to_string(i));
  app->memory.remember(many);
  auto facts = app->memory.memories();
  ASSERT_EQ(facts.size(), 80u);
  EXPECT_EQ(facts.front(), "- two") << "the oldest went first";
  EXPECT_EQ(facts.back(), "- fact 78");
  EXPECT_EQ(slurp(app->memory.memoryFile()).find("my own note"), std::string::npos);
}

TEST_F(Memory, OpeningTheMemoriesMakesTheFileFirst) {
  bare();
  app->openMemories();
  EXPECT_EQ(slurp(app->memory.memoryFile()), header + "\n");
  EXPECT_EQ(countLog("remembered 0 thing(s)"), 1);
  EXPECT_EQ(backend->desk().opened, (std::vector<std::string>{app->memory.memoryFile().string()}));
  app->openMemories();
  EXPECT_EQ(countLog("remembered 0 thing(s)"), 1) << "an existing file is only opened";
}

TEST_F(Memory, TheConversationLogKeepsTwentyFourLinesAndGoesStale) {
  bare();
  for (int i = 1; i <= 25; ++i) app->memory.noteRecent(i % 2 ? "You" : "Pebble", "line " + std::to_string(i) + "\nmore");
  auto lines = linesOf(slurp(app->memory.recentFile()));
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines.front(), "Pebble: line 2 more");
  EXPECT_EQ(lines.back(), "You: line 25 more");
  EXPECT_EQ(modeOf(app->memory.recentFile()), 0600);

  struct Case {
    double age;
    bool fresh;
  } cases[] = {{0, true}, {2 * 3600 + 59 * 60, true}, {3 * 3600, false}, {5 * 3600, false}};
  for (const auto& c : cases) {
    setModified(app->memory.recentFile(), addSeconds(clock().now(), -c.age));
    EXPECT_EQ(app->memory.recentText(app->now()).empty(), !c.fresh) << c.age;
    EXPECT_EQ(app->helper.persona(true).find("Your conversation so far today:\nPebble: line 2 more\n") != std::string::npos,
              c.fresh)
        << c.age;
  }
  EXPECT_TRUE(fs::exists(app->memory.recentFile())) << "a stale log is left alone";

  app->newConversation();
  EXPECT_FALSE(fs::exists(app->memory.recentFile()));
  EXPECT_EQ(says().back(), host::sayCall("Fresh start! What can I do for you?", 4000));
  EXPECT_TRUE(app->memory.recentText(app->now()).empty());
  app->newConversation();  // no file: nothing goes wrong
}

TEST_F(Memory, NewConversationForgetsTheSession) {
  bare();
  app->defaults.set("session", "s1");
  app->newConversation();
  EXPECT_FALSE(app->defaults.object("session"));
}

TEST_F(Memory, ThePersona) {
  bare();
  std::string a =
      ", the user's pet. You live on their Linux desktop as a little 3D cartoon, and you're also their helper. They "
      "ask you things by typing or talking to you.\nReply in one to three short sentences of plain text: no markdown, "
      "lists, headings, code, links or emoji. Your reply is shown in a small speech bubble and may be read out loud. "
      "Be warm and a little playful, like a good pet who is also very capable.\nWhen they ask you to do something, do "
      "it with your tools, then say in a sentence what you did. You work in their folders: ";
  ASSERT_EQ(a.size(), 523u);
  std::string p = app->helper.persona(false);
  std::string start =
      "You are " + petNameForAgent("Pebble") + a + (home.root / "Documents").string() + ". Read, make and change files";
  EXPECT_EQ(p.substr(0, start.size()), start);
  auto bEnd = p.find("REMEMBER: <the fact>");
  ASSERT_NE(bEnd, std::string::npos);
  std::size_t bStart = ("You are " + petNameForAgent("Pebble") + a + (home.root / "Documents").string()).size();
  EXPECT_EQ(bEnd + std::string("REMEMBER: <the fact>").size() - bStart, 714u) << "text B";
  // Written for this computer: no other system's words, paths or menus.
  for (const char* word : {"Mac", "Library", "menu bar", "Finder", "Option"}) EXPECT_EQ(p.find(word), std::string::npos) << word;
  EXPECT_NE(p.find("(the paw in the tray)"), std::string::npos);
  EXPECT_EQ(p.substr(bEnd + 20, 11), "\n\nToday is ");
  EXPECT_EQ(p.back(), '.');
  EXPECT_EQ(p.find("What you remember"), std::string::npos);

  app->memory.remember({"name is Sam", "likes tea"});
  setWorkFolders(app->defaults, {"/w/one", "/w/two"});
  app->memory.noteRecent("You", "hi");
  setModified(app->memory.recentFile(), clock().now());
  p = app->helper.persona(false);
  EXPECT_NE(p.find("folders: /w/one, /w/two. Read"), std::string::npos);
  EXPECT_NE(p.find("REMEMBER: <the fact>\n\nWhat you remember about them:\n- name is Sam\n- likes tea\n\nToday is "),
            std::string::npos);
  EXPECT_EQ(p.find("Your conversation"), std::string::npos) << "only with the conversation asked for";
  EXPECT_NE(app->helper.persona(true).find("- likes tea\n\nYour conversation so far today:\nYou: hi\n\n\nToday is "),
            std::string::npos);
}

TEST_F(Memory, TheTimeInThePersonaIsTheUsersLocalTime) {
  bare();
  setenv("TZ", "UTC", 1);
  tzset();
  fake("TZ", "UTC");
  setenv("LANG", "C.UTF-8", 1);
  fake("LANG", "C.UTF-8");
  unsetenv("LC_ALL");
  unsetenv("LC_TIME");
  std::string p = app->helper.persona(false);
  EXPECT_EQ(p.substr(p.rfind("Today is ")), "Today is Monday, March 2, 2026 at 12:30 PM.");
}

TEST_F(Memory, Folders) {
  bare();
  struct Case {
    std::optional<Json> folders;
    std::optional<Json> workFolder;
    std::vector<fs::path> expected;
  } cases[] = {
      {std::nullopt, std::nullopt, {home.root / "Documents"}},
      {Json::array(), "/w/x", {home.root / "Documents"}},  // an empty list wins, and means Documents
      {Json{"/a", "/b"}, "/w/x", {"/a", "/b"}},
      {Json{"/a", 5}, "/w/x", {"/w/x"}},
      {Json{"/a", 5}, std::nullopt, {home.root / "Documents"}},
      {"/a", "/w/x", {"/w/x"}},
      {std::nullopt, 7, {home.root / "Documents"}},
  };
  for (const auto& c : cases) {
    spit(app->defaults.file(), "{}");
    Json all = Json::object();
    if (c.folders) all["folders"] = *c.folders;
    if (c.workFolder) all["workFolder"] = *c.workFolder;
    spit(app->defaults.file(), all.dump());
    EXPECT_EQ(workFolders(app->defaults, globals().home), c.expected) << all.dump();
    EXPECT_EQ(workFolders(app->defaults, globals().home).front(), c.expected.front());
  }
  setWorkFolders(app->defaults, {"/p/one", "/p/two"});
  EXPECT_EQ(app->defaults.stringList("folders"), (std::vector<std::string>{"/p/one", "/p/two"}));
}

}  // namespace nk::test
