// Replies, answers, sign-in trouble, and the progress events that lead up to them.
#include "follow/tool_moods.h"
#include "helper/replies.h"
#include "helper_support.h"

namespace nk::test {

namespace {

// A task that runs until it is told to stop, and is never asked to.
struct StillTask final : platform::ChildProcess {
  int pid() const override { return 1; }
  // Has no effect: running() stays true afterwards, so a test that waited for this task to end
  // would wait in vain.
  void terminate() override {}
  bool running() const override { return true; }
};
std::string say(const std::string& text, long long ms) { return host::sayCall(text, ms); }
}  // namespace

// A link's target ends at the first closing bracket, so a_(b)) leaves one bracket behind and gives
// "See the docs)". A link with an empty label or an empty target is left as it was written. Bold
// takes two stars from each side, which turns ***three*** into *three*. A bullet or a title mark
// counts only at the start of a line and with a space after it.
TEST(CleanReply, MarkdownBecomesPlainText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"See [the docs](https://example.com/a_(b)) and **this** word.", "See the docs) and this word."},
      {"Read [notes.md](file:///x) now", "Read notes.md now"},
      {"[no target]() stays", "[no target]() stays"},
      {"[](x) stays", "[](x) stays"},
      {"__bold__ and `code` and ***three***", "bold and code and *three*"},
      {"# Title\n## Sub\n- one\n* two\n• three\n  - indented\nnot-a-bullet - here", "Title\nSub\none\ntwo\nthree\nindented\nnot-a-bullet - here"},
      {"-no space stays\n#hash stays", "-no space stays\n#hash stays"},
      {"a\n\n- b", "a\nb"},  // the white space before a bullet includes the empty line
      {"  \n\t padded \n ", "padded"},
      {"[unclosed link", "[unclosed link"},
      {"Grüße • bullet in line", "Grüße • bullet in line"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanReply(c.in), c.out) << c.in;
}

// The phrases are looked for anywhere in the text: "HTTP 14012" counts because it has 401 inside
// the longer number.
TEST(SignInTrouble, TwelvePhrasesInAnyCase) {
  for (std::string t : {"Not Logged In", "run /login", "Invalid API Key", "please LOG IN", "try codex login",
                        "NOT AUTHENTICATED", "Unauthorized", "HTTP 14012", "set OPENAI_API_KEY", "GEMINI_API_KEY missing",
                        "Sign in first", "Login Required"})
    EXPECT_TRUE(TaskRunner::signInTrouble(t)) << t;
  // Near misses: "log in" without "please", "signin" as one word and 401 broken by a space must
  // not lead to the sign-in bubble.
  for (std::string t : {"", "all good", "log in", "signin", "40 1"}) EXPECT_FALSE(TaskRunner::signInTrouble(t)) << t;
}

class Replies : public HelperTest {};

// The time is 70 ms for each character, held between 7000 and 60000 ms. So 100 characters give
// exactly 7000, 101 give 7070, and 1000 would give 70000 but are cut to 60000.
TEST_F(Replies, DurationFollowsTheLengthInCharacters) {
  bare();
  struct Case {
    std::string text;
    long long ms;
  } cases[] = {
      {std::string(50, 'a'), 7000},
      {std::string(100, 'a'), 7000},
      {std::string(101, 'a'), 7070},
      {std::string(1000, 'a'), 60000},
  };
  for (const auto& c : cases) {
    app->helper.reply(c.text);
    EXPECT_EQ(says().back(), say(c.text, c.ms));
    // Dividing by 1000.0 keeps the fraction: 7070 ms is 7.07 s, where whole-number division would
    // give 7 and miss the expected time.
    EXPECT_EQ(app->helper.answerUntil(), addSeconds(clock().now(), c.ms / 1000.0));
  }
  // 101 user-perceived characters, each several bytes long.
  std::string flags;
  // Each flag is 8 bytes and two code points but one character to the reader. Only a count of such
  // characters gives 101 * 70 = 7070 ms; 202 code points would give 14140 and 808 bytes 56560.
  for (int i = 0; i < 101; ++i) flags += "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // a flag: two code points
  app->helper.reply(flags);
  EXPECT_EQ(says().back(), say(flags, 7070));
}

TEST_F(Replies, SpokenAfterASpokenQuestionOrWhenAsked) {
  bare();
  app->helper.reply("typed question");
  EXPECT_TRUE(backend->voice().spoken.empty());
  app->defaults.set("talkOutLoud", true);
  app->helper.reply("talk out loud");
  ASSERT_EQ(backend->voice().spoken.size(), 1u);
  // With the setting off again, the second spoken reply can only come from the last argument of
  // follow(), which marks the question as a spoken one.
  app->defaults.set("talkOutLoud", false);
  app->helper.follow(std::make_shared<StillTask>(), "claude", "a question", true);
  app->helper.reply("**spoken** question");
  ASSERT_EQ(backend->voice().spoken.size(), 2u);
  // The voice gets the cleaned text, without the stars.
  EXPECT_EQ(backend->voice().spoken.back().first, "spoken question");
}

// Lines that begin with "remember:", in any case and after any indent, are taken out of the answer
// and stored as facts. The one with nothing after the colon is dropped, which is why the log
// counts two and not three.
TEST_F(Replies, FinishAnswerStoresFactsAndTheConversation) {
  bare();
  app->helper.follow(std::make_shared<StillTask>(), "claude", "Who am I?");
  app->helper.finishAnswer("You're Sam.\n  remember:   name is Sam  \nREMEMBER:\nREMEMBER: likes tea\n  Bye!  ");
  EXPECT_EQ(app->memory.memories(), (std::vector<std::string>{"- name is Sam", "- likes tea"}));
  // The conversation file keeps an answer on one line: the line break becomes a space, and with
  // the two spaces of indent before "Bye!" that makes three. The bubble below keeps the break.
  EXPECT_EQ(slurp(app->memory.recentFile()), "You: Who am I?\nPebble: You're Sam.   Bye!\n");
  EXPECT_EQ(says().back(), say("You're Sam.\n  Bye!", 7000));
  EXPECT_EQ(countLog("remembered 2 thing(s)"), 1);
  EXPECT_FALSE(logHas("helper answer: ")) << "only with --ask";

  page().evaluated.clear();
  // An answer that holds only a fact leaves no text to show, so fixed words take its place:
  // "Done." in the conversation file and "Done!" in the bubble.
  app->helper.finishAnswer("REMEMBER: has a dog");
  EXPECT_EQ(linesOf(slurp(app->memory.recentFile())).back(), "Pebble: Done.");
  EXPECT_EQ(says().back(), say("Done!", 7000));
}

TEST_F(Replies, TheLinkAndSignInBubbles) {
  bare();
  app->helper.needSignIn();
  EXPECT_EQ(says().back(),
            host::sayCall("I need you to sign me in to Claude first.", 15000, "Show me how", "link"));
  EXPECT_EQ(app->helper.answerUntil(), addSeconds(clock().now(), 15));
  app->defaults.set("brain", "gemini");
  app->helper.needLink();
  EXPECT_EQ(countLog("helper not linked: gemini isn't installed"), 1);
  EXPECT_EQ(says().back(),
            host::sayCall("I can do tasks for you once I'm linked to your AI: Claude, ChatGPT or Gemini. It takes a "
                          "couple of minutes.",
                          15000, "Link me", "link"));
  // The question is marked as spoken, so an ordinary reply would be read aloud here; the empty
  // list then shows that these bubbles bypass the voice.
  app->helper.follow(std::make_shared<StillTask>(), "claude", "a question", true);
  app->helper.needSignIn();
  EXPECT_TRUE(backend->voice().spoken.empty()) << "neither bubble is spoken";
}

// Names are matched with their case, so "read" falls to the general "Working on it…". A path is
// cut to its last part, and a file_path that is not text gives way to notebook_path. For
// mcp__github__create_issue the part between the double underscores is shown; when it is empty the
// text says "your apps".
TEST(ToolMood, TheToolTable) {
  struct Case {
    std::string name;
    Json input;
    std::string mood, text;
  } cases[] = {
      {"Read", {{"file_path", "/Users/sam/notes.md"}}, "search", "Reading notes.md…"},
      {"NotebookRead", {{"notebook_path", "/a/b/plot.ipynb"}}, "search", "Reading plot.ipynb…"},
      {"Read", Json::object(), "search", "Reading a file…"},
      {"Glob", Json::object(), "search", "Looking through your files…"},
      {"Grep", Json::object(), "search", "Looking through your files…"},
      {"LS", Json::object(), "search", "Looking through your files…"},
      {"WebSearch", Json::object(), "search", "Searching the web…"},
      {"WebFetch", Json::object(), "fetch", "Fetching a page…"},
      {"Write", Json::object(), "walk", "Writing a file…"},
      {"Edit", {{"file_path", 5}, {"notebook_path", "/n/x.ipynb"}}, "walk", "Writing x.ipynb…"},
      {"MultiEdit", {{"file_path", "/w/todo.txt"}}, "walk", "Writing todo.txt…"},
      {"NotebookEdit", {{"notebook_path", "/w/a.ipynb"}}, "walk", "Writing a.ipynb…"},
      {"Bash", Json::object(), "walk", "Running a command…"},
      {"TodoWrite", Json::object(), "think", "Making a plan…"},
      {"ToolSearch", Json::object(), "think", "Thinking…"},
      {"Task", Json::object(), "walk", "Getting some help with that…"},
      {"Agent", Json::object(), "walk", "Getting some help with that…"},
      {"mcp__github__create_issue", Json::object(), "fetch", "Checking github…"},
      {"mcp__", Json::object(), "fetch", "Checking your apps…"},
      {"read", Json::object(), "walk", "Working on it…"},
      {"Frobnicate", Json::object(), "walk", "Working on it…"},
  };
  for (const auto& c : cases) {
    auto [mood, text] = toolStep(c.name, c.input);
    EXPECT_EQ(mood, c.mood) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

class Progress : public HelperTest {
 protected:
  // Call it after bare() and after the brain is set, since that setting picks which of the two
  // fakes is launched. The agent does not exit by itself, so each test has to stop it before it
  // ends.
  std::shared_ptr<platform::ChildProcess> running() {
    install("never-exits", "claude");
    install("never-exits", "codex");
    app->ask("go", false);
    return app->helper.asking();
  }
};

// The kind is read from "type", or from "item_type" when that is missing. "File_Search" shows that
// case is ignored and that "file" wins over "search". Reasoning, and a type that is not text, show
// no bubble.
TEST_F(Progress, CodexItemsBecomeSteps) {
  bare();
  app->defaults.set("brain", "codex");
  auto task = running();
  ASSERT_TRUE(task);
  struct Case {
    Json item;
    std::optional<std::string> text;
  } cases[] = {
      {{{"type", "command_execution"}, {"command", "bash -lc 'grep -n x notes.md'"}}, "Looking through your files…"},
      {{{"type", "command_execution"}, {"command", "make -j2"}}, "Running a command…"},
      {{{"type", "command_execution"}, {"command", "tools install"}}, "Running a command…"},  // "ls" inside a word
      {{{"type", "command_execution"}}, "Running a command…"},
      {{{"item_type", "File_Search"}}, "Writing files…"},
      {{{"type", "web_search"}}, "Searching the web…"},
      {{{"type", "mcp_tool_call"}}, "Checking your apps…"},
      {{{"type", "todo_list"}}, "Making a plan…"},
      {{{"type", "reasoning"}}, std::nullopt},
      {{{"type", 5}, {"item_type", "agent_message"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    page().evaluated.clear();
    app->helper.aiEvent(Json{{"type", "item.started"}, {"item", c.item}}, task);
    if (c.text) {
      EXPECT_EQ(page().evaluated, (std::vector<std::string>{say(*c.text, 60000)})) << c.item.dump();
    } else {
      EXPECT_TRUE(page().evaluated.empty()) << c.item.dump();
    }
  }
  page().evaluated.clear();
  // A completed item shows nothing, though the same item when started would; an item that is a
  // plain string is ignored as well.
  app->helper.aiEvent(Json{{"type", "item.completed"}, {"item", {{"type", "command_execution"}}}}, task);
  app->helper.aiEvent(Json{{"type", "item.started"}, {"item", "command"}}, task);
  EXPECT_TRUE(page().evaluated.empty());
  app->stopTask();
}

TEST_F(Progress, ClaudeEventsOfOtherTasksOrOddShapesChangeNothing) {
  bare();
  auto task = running();
  ASSERT_TRUE(task);
  Json twoTools = Json::parse(
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Glob","input":{}},
         {"type":"tool_use","name":"WebFetch"}]}})");
  page().evaluated.clear();
  app->helper.aiEvent(twoTools, task);
  // One message can hold several tools: each gets its own bubble, in order, and the second does so
  // even without an "input".
  EXPECT_EQ(page().evaluated, (std::vector<std::string>{say("Looking through your files…", 60000),
                                                        say("Fetching a page…", 60000)}));
  EXPECT_EQ(app->helper.lastStepAt(), clock().now());

  page().evaluated.clear();
  for (const char* odd : {R"({"type":"assistant"})", R"({"type":"assistant","message":{"content":"x"}})",
                          R"({"type":5})", R"({"type":"system","subtype":"init","session_id":7})",
                          R"({"type":"user","message":{}})"})
    app->helper.aiEvent(Json::parse(odd), task);
  // The session id above was the number 7, not text, so neither a bubble nor a stored session may
  // come of it.
  EXPECT_TRUE(page().evaluated.empty());
  EXPECT_FALSE(app->defaults.string("session"));

  // An event of another process is dropped.
  auto other = std::shared_ptr<platform::ChildProcess>();
  app->helper.aiEvent(twoTools, other);
  EXPECT_TRUE(page().evaluated.empty());

  // The result ends the task for the helper at once, though the test made the event up and the
  // agent itself has sent nothing.
  app->helper.aiEvent(Json::parse(R"({"type":"result","result":"Ok"})"), task);
  EXPECT_EQ(says().back(), say("Ok", 7000)) << "a missing subtype counts as success";
  EXPECT_FALSE(app->helper.asking());
  EXPECT_EQ(app->follower.hushedUntil(), addSeconds(clock().now(), 3));
  page().evaluated.clear();
  // The same process as before, but the helper has let go of it, so its late steps must not cover
  // the answer.
  app->helper.aiEvent(twoTools, task);
  EXPECT_TRUE(page().evaluated.empty()) << "events after the result";
  // The fake would otherwise run on, and finish() waits for the process to end.
  task->terminate();
  ASSERT_TRUE(finish(task));
}

}  // namespace nk::test
