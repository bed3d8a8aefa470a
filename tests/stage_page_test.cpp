// Assembling the stage page, host calls and the ready handshake.
#include "life_support.h"
#include "stage/page_config.h"

namespace nk::test {

using platform::ScriptWorld;

class StagePageTest : public LifeTest {
 protected:
  void ready() { page().post(Json{{"type", "ready"}, {"ok", true}}); }
  // Starts the program and loads the stage (the offline rules compile on the next turn).
  Nestkin& started() {
    Settings(globals().configDir / "settings.json").set("tipShown", true);
    start();
    clock().advance(0);
    return *app;
  }
  fs::path res() { return home.root / "res"; }
};

TEST_F(StagePageTest, UserScriptsInOrderAndWorld) {
  spit(res() / "pets" / "pebble" / "stage.js", "pet(); // stage");
  started();
  auto configuration = stage::configStatement(stage::pageConfig("Pebble", Json::object(), "hello"));
  // The 3D library, the pet runtime's scripts in order, then the pet's own.
  EXPECT_EQ(page().userScripts,
            (std::vector<std::string>{configuration, configuration, "var THREE = {};", "// pet-kit.js",
                                      "// pet-rig.js", "// pet-frame.js", "pet(); // stage"}));
  EXPECT_EQ(page().scriptWorlds, (std::vector<ScriptWorld>{ScriptWorld::Page, ScriptWorld::Pet, ScriptWorld::Pet,
                                                            ScriptWorld::Pet, ScriptWorld::Pet, ScriptWorld::Pet,
                                                            ScriptWorld::Pet}));
  EXPECT_EQ(page().loadedHTML, "<html>stage</html>");
  EXPECT_EQ(page().loads, 1);
  EXPECT_FALSE(app->page.ready());
}

// The page and the pet runtime keep no list of moods nor rates of their own: the configuration is
// where they learn them, so it must carry the program's own.
TEST_F(StagePageTest, TheConfigurationHasExactlyItsKeys) {
  const Json moods = moodIds;
  struct Case {
    const char* petJson;
    Json options;
    const char* mood;
    int fps;
  } cases[] = {
      {R"({"name":"Pebble"})", Json::object(), "sleep", 12},
      {R"({"name":"Pebble","options":{}})", Json::object(), "walk", 30},
      {R"({"name":"Pebble","options":{"colour":"#ff8800","speed":1.5,"list":[1,"a"]}})",
       Json{{"colour", "#ff8800"}, {"speed", 1.5}, {"list", {1, "a"}}}, "idle", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.petJson);
    spit(res() / "pets" / "pebble" / "pet.json", c.petJson);
    started();
    app->behaviour.showing(c.mood, app->behaviour.moodSince());
    app->loadStage();
    const std::string& statement = page().userScripts.at(0);
    ASSERT_EQ(statement.rfind("window.NESTKIN = ", 0), 0u);
    ASSERT_EQ(statement.back(), ';');
    auto config = parseJson(statement.substr(17, statement.size() - 18));
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, (Json{{"name", "Pebble"}, {"options", c.options}, {"mode", c.mood}, {"moods", moods},
                             {"fps", c.fps}, {"calmFps", Calm::calmFps}}));
    // The rate the page starts at is the one the mood call will name.
    EXPECT_EQ((*config)["fps"], host::moodFps(c.mood));
    EXPECT_EQ(page().userScripts.at(1), statement);
  }
}

TEST_F(StagePageTest, FilesThatCannotBeReadAreEmptyText) {
  fs::remove(res() / "three.min.js");                                // missing
  fs::remove(res() / "pet-kit.js");
  fs::create_directories(res() / "pet-kit.js");                       // a folder
  fs::remove(res() / "pet-rig.js");
  spit(res() / "pet-frame.js", "loop(\xc0\x80);");                  // not UTF-8
  spit(res() / "pets" / "pebble" / "stage.js", "pet(\xff\xfe);");     // not UTF-8
  spit(res() / "stage.html", "<html>\xc3</html>");                   // not UTF-8
  started();
  ASSERT_TRUE(app->window.panel());
  ASSERT_EQ(page().userScripts.size(), 4 + stage::petRuntimeFiles.size());
  for (std::size_t i = 2; i < page().userScripts.size(); ++i) EXPECT_EQ(page().userScripts[i], "") << i;
  EXPECT_EQ(page().loadedHTML, "");
  EXPECT_EQ(page().loads, 1);
}

TEST_F(StagePageTest, CallsBeforeReadyArriveAfterTheMoodCallInOrder) {
  started();
  app->js("nestkin.hush()");
  app->js(host::sayCall("one", 4500));
  app->js(host::listeningCall(true));
  EXPECT_TRUE(page().evaluated.empty());
  EXPECT_EQ(app->page.pending().size(), 3u);
  ready();
  EXPECT_TRUE(app->page.ready());
  EXPECT_TRUE(app->page.pending().empty());
  EXPECT_EQ(page().evaluated, (std::vector<std::string>{"nestkin.mood(\"hello\"); nestkin.fps(30)", "nestkin.hush()",
                                                        "nestkin.say(\"one\", 4500)", "nestkin.listening(true)"}));
  app->js(host::chatCall(true));
  EXPECT_EQ(page().evaluated.back(), "nestkin.chat(true)");  // at once from now on
}

TEST_F(StagePageTest, CallsBeforeAReloadNeverArrive) {
  started();
  ready();
  app->js("early()");  // delivered to the first page
  EXPECT_EQ(page().evaluated.back(), "early()");
  page().crash();  // the content process dies: the page is loaded again
  EXPECT_FALSE(app->page.ready());
  EXPECT_EQ(page().loads, 2);
  app->js("lost()");
  app->loadStage();  // and once more, as a pet switch would
  app->js("kept()");
  page().evaluated.clear();
  ready();
  EXPECT_EQ(page().evaluated, (std::vector<std::string>{"nestkin.mood(\"hello\"); nestkin.fps(30)", "kept()"}));
}

TEST_F(StagePageTest, ReadyTwiceSendsTheMoodCallTwice) {
  started();
  app->js("queued()");
  ready();
  app->behaviour.showing("sleep", app->behaviour.moodSince());
  ready();
  EXPECT_EQ(page().evaluated, (std::vector<std::string>{"nestkin.mood(\"hello\"); nestkin.fps(30)", "queued()",
                                                        "nestkin.mood(\"sleep\"); nestkin.fps(12)"}));
}

TEST_F(StagePageTest, APageThatNeverPostsReadyGetsNothing) {
  started();
  app->behaviour.want("think", std::nullopt, true);
  clock().advance(120);
  EXPECT_TRUE(page().evaluated.empty());
  EXPECT_FALSE(app->page.pending().empty());
}

TEST_F(StagePageTest, HostCallForms) {
  struct Case {
    std::string call;
    const char* expected;
  } cases[] = {
      {host::moodCall("walk"), "nestkin.mood(\"walk\"); nestkin.fps(30)"},
      {host::moodCall("sleep"), "nestkin.mood(\"sleep\"); nestkin.fps(12)"},
      {host::lookCall(50, 20), "nestkin.look(50,20)"},
      {host::lookCall(-10.9, 0.5), "nestkin.look(-10,0)"},
      {host::lookNullCall(), "nestkin.look(null)"},
      {host::sayCall("Hi \"you\"\\\n</script>", 4500), "nestkin.say(\"Hi \\\"you\\\"\\\\\\n<\\/script>\", 4500)"},
      {host::sayCall("Ask", 15000, "Link me", "link"), "nestkin.say(\"Ask\", 15000, \"Link me\", \"link\")"},
      {host::hushCall(), "nestkin.hush()"},
      {host::tipCall("<b>x</b>", 14000), "nestkin.tip(\"<b>x<\\/b>\", 14000)"},
      {host::chatCall(true), "nestkin.chat(true)"},
      {host::chatCall(false), "nestkin.chat(false)"},
      {host::listeningCall(true), "nestkin.listening(true)"},
      {host::listeningCall(false), "nestkin.listening(false)"},
      {host::shootCall("01-hello"), "nestkin.shoot(\"01-hello\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call, c.expected);
}

TEST_F(StagePageTest, ATextReachesThePageUnchanged) {
  started();
  ready();
  std::string text = "She said \"hi\" \\ and left\nline two \u2019 </script>";
  app->js(host::sayCall(text, 4500));
  const std::string& call = page().evaluated.back();
  // The argument is a JSON string literal: read it back.
  auto open = call.find('(') + 1, close = call.rfind(", 4500)");
  auto back = parseJson("[" + call.substr(open, close - open) + "]");
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)[0].get<std::string>(), text);
}

}  // namespace nk::test
