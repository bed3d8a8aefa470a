// The stage messages, as tables of cases.
#include "life_support.h"

namespace nk::test {

class StageMessagesTest : public LifeTest {
 protected:
  void post(const Json& body) { app->didReceiveScriptMessage(body); }
  std::string tip(const std::string& name) {
    return host::tipCall("Hi, I\u2019m <b>" + name +
                             "</b>! Drag me anywhere and stroke me with your pointer. Come close for my buttons: "
                             "the ball plays fetch, and the talk button asks me to do things for you. My menu "
                             "button, or the paw in your tray, has the rest.",
                         14000);
  }
};

TEST_F(StageMessagesTest, MalformedOrUnknownMessagesAreIgnored) {
  Json bodies[] = {
      Json::array({"ready"}), Json("ready"), Json(nullptr), Json(42), Json::object(),
      Json{{"type", 1}}, Json{{"type", nullptr}}, Json{{"type", Json::array({"ready"})}},
      Json{{"kind", "ready"}}, Json{{"type", "Ready"}}, Json{{"type", "READY"}}, Json{{"type", "unknown"}},
      Json{{"type", ""}}, Json{{"type", "menu "}},
  };
  bare();
  app->loadStage();
  app->js("queued()");
  auto before = logText();
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.dump());
    post(body);
    EXPECT_FALSE(app->page.ready());
    EXPECT_EQ(app->page.pending(), (std::vector<std::string>{"queued()"}));
    EXPECT_TRUE(page().evaluated.empty());
    EXPECT_EQ(logText(), before);
    EXPECT_EQ(backend->menu().popUps, 0);
    EXPECT_EQ(app->behaviour.mood(), "hello");
  }
}

TEST_F(StageMessagesTest, ReadyLogsAPageThatDidNotStart) {
  struct Case {
    Json body;
    bool logged;
  } cases[] = {
      {Json{{"type", "ready"}, {"ok", true}}, false},
      {Json{{"type", "ready"}, {"ok", false}}, true},
      {Json{{"type", "ready"}}, true},
      {Json{{"type", "ready"}, {"ok", "true"}}, true},
      {Json{{"type", "ready"}, {"ok", 1}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    bare();
    app->loadStage();
    app->js("queued()");
    post(c.body);
    EXPECT_TRUE(app->page.ready());  // treated as ready all the same
    EXPECT_EQ(page().evaluated, (std::vector<std::string>{host::moodCall("hello"), "queued()"}));
    auto lines = logLines();
    EXPECT_EQ(count(lines, "Pebble's stage did not start"), c.logged ? 1 : 0);
  }
}

TEST_F(StageMessagesTest, TheWelcomeTipIsShownOncePerUser) {
  bare();
  app->defaults.remove("tipShown");
  app->loadStage();
  post(Json{{"type", "ready"}, {"ok", true}});
  EXPECT_EQ(page().evaluated, (std::vector<std::string>{host::moodCall("hello"), tip("Pebble")}));
  EXPECT_EQ(app->defaults.boolean("tipShown"), true);
  app->loadStage();  // reloaded: the tip is not shown again
  page().evaluated.clear();
  post(Json{{"type", "ready"}, {"ok", true}});
  EXPECT_EQ(page().evaluated, (std::vector<std::string>{host::moodCall("hello")}));
}

TEST_F(StageMessagesTest, TheWelcomeTipText) {
  EXPECT_EQ(tip("Pebble"),
            "nestkin.tip(\"Hi, I\u2019m <b>Pebble<\\/b>! Drag me anywhere and stroke me with your pointer. Come "
            "close for my buttons: the ball plays fetch, and the talk button asks me to do things for you. My menu "
            "button, or the paw in your tray, has the rest.\", 14000)");
}

TEST_F(StageMessagesTest, NoTipWhileTheMoodSheetIsMade) {
  bare();
  app->defaults.remove("tipShown");
  app->moodSheet.setShooting(true);
  app->loadStage();
  post(Json{{"type", "ready"}, {"ok", true}});
  EXPECT_EQ(page().evaluated.at(0), host::moodCall("hello"));
  EXPECT_TRUE(callsStarting("nestkin.tip(").empty());
  EXPECT_FALSE(app->defaults.boolean("tipShown"));
}

// The question is blank here, so that asking it starts no agent on this machine; the
// one-shot timer that asks it is what is checked.
TEST_F(StageMessagesTest, TheAskQuestionComesTwoSecondsAfterEveryReady) {
  // A blank question is asked all the same: it is what the log then tells of.
  const std::string asked = "helper ask not started: the question is blank";
  struct Case {
    std::vector<std::string> args;
    int asks;
  } cases[] = {
      {{"--ask", "  "}, 1},
      {{"--quick", "--ask"}, 0},  // no question
      {{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    bare(c.args);
    at(2 - 1e-6);
    EXPECT_EQ(count(logLines(), asked), 0);
    at(5);  // the ready of bare() has had its turn (and the program ends at 8 s)
    EXPECT_EQ(count(logLines(), asked), c.asks);
    app->loadStage();  // a reload asks again
    post(Json{{"type", "ready"}, {"ok", true}});
    at(7 - 1e-6);
    EXPECT_EQ(count(logLines(), asked), c.asks);
    at(7);
    EXPECT_EQ(count(logLines(), asked), 2 * c.asks);
  }
}

TEST_F(StageMessagesTest, NoAskQuestionWhileTheMoodSheetIsMade) {
  // The mood sheet arms timers of its own: compare with the same ready without "--ask".
  auto timersArmedByReady = [this](std::vector<std::string> args) {
    bare(std::move(args));
    at(10);
    app->moodSheet.setShooting(true);
    app->loadStage();
    std::size_t before = clock().timerCount();
    post(Json{{"type", "ready"}, {"ok", true}});
    std::size_t armed = clock().timerCount() - before;
    app.reset();
    return armed;
  };
  EXPECT_EQ(timersArmedByReady({"--ask", "  "}), timersArmedByReady({}));
}

TEST_F(StageMessagesTest, ErrorLinesAreLogged) {
  struct Case {
    Json body;
    const char* line;
  } cases[] = {
      {Json{{"type", "error"}, {"text", "THREE is not defined"}}, "stage error: THREE is not defined"},
      {Json{{"type", "error"}}, "stage error: "},
      {Json{{"type", "error"}, {"text", 5}}, "stage error: "},
      // A pet's message cannot forge lines of the log.
      {Json{{"type", "error"}, {"text", "oops\n2030-01-01T00:00:00Z helper AI: claude (/evil)\r"}},
       "stage error: oops 2030-01-01T00:00:00Z helper AI: claude (/evil) "},
  };
  bare();
  for (const auto& c : cases) {
    post(c.body);
    EXPECT_EQ(logLines().back(), c.line);
  }
  for (const auto& line : logLines()) EXPECT_NE(line.rfind("helper AI", 0), 0u) << line;
}

// A page that never gets ready (a pet wiped it) must not make the queue of host calls grow
// without end; the newest calls are the ones kept.
TEST_F(StageMessagesTest, TheQueueBeforeReadyIsBounded) {
  bare();
  app->loadStage();
  for (int i = 0; i < 5000; ++i) app->js("call(" + std::to_string(i) + ")");
  ASSERT_EQ(app->page.pending().size(), stage::Page::maxPending);
  EXPECT_EQ(app->page.pending().back(), "call(4999)");
  EXPECT_EQ(app->page.pending().front(), "call(" + std::to_string(5000 - stage::Page::maxPending) + ")");
  post(Json{{"type", "ready"}, {"ok", true}});
  EXPECT_EQ(page().evaluated.size(), stage::Page::maxPending + 1) << "the mood, then the queue in order";
}

TEST_F(StageMessagesTest, HitSetsOverPetAndClickThrough) {
  struct Case {
    Json body;
    bool dragging;
    bool overPet;
    bool ignores;  // the window lets clicks through
  } cases[] = {
      {Json{{"type", "hit"}, {"on", true}}, false, true, false},
      {Json{{"type", "hit"}, {"on", false}}, false, false, true},
      {Json{{"type", "hit"}}, false, false, true},
      {Json{{"type", "hit"}, {"on", "yes"}}, false, false, true},
      {Json{{"type", "hit"}, {"on", true}}, true, true, false},
      {Json{{"type", "hit"}, {"on", false}}, true, false, false},  // left alone during a drag
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump() + (c.dragging ? " dragging" : ""));
    bare();
    app->behaviour.petting().overPet = !c.overPet;
    app->behaviour.petting().strokeDir = 1;
    app->behaviour.petting().strokeX = 1015;
    app->behaviour.petting().strokes = {T(0)};
    if (c.dragging) {
      app->window.mouse(platform::MouseEventKind::LeftDown);
      app->window.beginDrag();
    }
    post(c.body);
    EXPECT_EQ(app->behaviour.petting().overPet, c.overPet);
    EXPECT_EQ(app->window.panel()->ignoresMouseEvents(), c.ignores);
    EXPECT_EQ(app->behaviour.petting().strokeDir, c.overPet ? 1 : 0);
    EXPECT_EQ(app->behaviour.petting().strokes.empty(), !c.overPet);
    EXPECT_EQ(app->behaviour.petting().strokeX, 1015);
    if (c.dragging) {
      post(Json{{"type", "dragEnd"}});  // the end of the drag sets click-through from overPet
      EXPECT_EQ(app->window.panel()->ignoresMouseEvents(), !c.overPet);
    }
  }
}

TEST_F(StageMessagesTest, DragMovesTheWindowUntilDragEnd) {
  bare();
  backend->screenKnobs().pointerAt = {1700, 100};
  // The page's word comes late, after a quick press was already released: no drag.
  app->window.mouse(platform::MouseEventKind::LeftDown);
  app->window.mouse(platform::MouseEventKind::LeftUp);
  post(Json{{"type", "dragStart"}});
  EXPECT_FALSE(app->window.drag());
  app->window.mouse(platform::MouseEventKind::LeftDown);
  post(Json{{"type", "dragStart"}});
  ASSERT_TRUE(app->window.drag());
  EXPECT_EQ(app->window.drag()->mouse, (Point{1700, 100}));
  EXPECT_EQ(app->window.drag()->origin, (Point{1536, 0}));
  backend->screenKnobs().pointerAt = {1500, 400};
  app->window.mouse(platform::MouseEventKind::LeftDragged);
  EXPECT_EQ(app->window.panel()->frame().origin, (Point{1336, 300}));
  post(Json{{"type", "dragEnd"}});
  EXPECT_FALSE(app->window.drag());
  EXPECT_EQ(app->defaults.string("origin"), "{1336, 300}");
  EXPECT_TRUE(app->window.panel()->ignoresMouseEvents());  // overPet is false
  // A second end (the mouse-up) finds no drag and does nothing.
  backend->screenKnobs().pointerAt = {0, 0};
  app->window.mouse(platform::MouseEventKind::LeftUp);
  post(Json{{"type", "dragEnd"}});
  EXPECT_EQ(app->window.panel()->frame().origin, (Point{1336, 300}));
}

TEST_F(StageMessagesTest, Clicks) {
  struct Case {
    const char* name;
    const char* mood;
    bool asking;
    double answerLeft;  // seconds the answer bubble still shows (<= 0: none)
    const char* shown;
    bool chatter;
  } cases[] = {
      {"awake", "idle", false, 0, "talk", true},
      {"answer just over", "walk", false, -0.5, "talk", true},
      {"answer ends exactly now", "idle", false, 1e-9, "talk", false},
      {"answer on show", "idle", false, 5, "talk", false},
      {"asleep", "sleep", false, 0, "hello", false},
      {"asleep during a task", "sleep", true, 0, "hello", false},
      {"helper task running", "think", true, 0, "think", false},
  };
  struct FakeChild final : platform::ChildProcess {
    int pid() const override { return 1; }
    void terminate() override {}
    bool running() const override { return true; }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bare();
    showing(c.mood, 0.5);
    if (std::string(c.mood) == "sleep") app->behaviour.life().napEnds = T(100);
    if (c.asking) app->helper.follow(std::make_shared<FakeChild>(), "claude");
    app->helper.holdBubble(c.answerLeft == 0 ? distantPast : addSeconds(T(0), c.answerLeft));
    post(Json{{"type", "click"}});
    EXPECT_EQ(app->behaviour.mood(), c.shown);
    auto says = callsStarting("nestkin.say(");
    if (c.chatter) {
      ASSERT_EQ(says.size(), 1u);
      EXPECT_EQ(says[0].substr(says[0].size() - 7), ", 4500)");
      EXPECT_EQ(page().evaluated.front(), host::moodCall("talk"));
    } else {
      EXPECT_TRUE(says.empty());
    }
    if (std::string(c.shown) == "talk") {
      EXPECT_EQ(app->behaviour.life().pinnedUntil, T(2.6));
    }
    if (std::string(c.shown) == "hello") {
      EXPECT_EQ(app->behaviour.life().pinnedUntil, T(3.6));
      EXPECT_FALSE(app->behaviour.life().napEnds);
    }
    if (c.asking && std::string(c.mood) != "sleep") {
      EXPECT_FALSE(app->behaviour.life().pinnedUntil);
      EXPECT_TRUE(page().evaluated.empty());
    }
  }
}

TEST_F(StageMessagesTest, TwoClicksDuringAnAnswerOnlyAnimate) {
  bare();
  showing("idle", 60);
  app->helper.holdBubble(T(30));
  post(Json{{"type", "click"}});
  at(1);
  post(Json{{"type", "click"}});
  EXPECT_EQ(app->behaviour.mood(), "talk");
  EXPECT_EQ(app->behaviour.life().pinnedUntil, T(3.6));
  EXPECT_TRUE(callsStarting("nestkin.say(").empty());
}

TEST_F(StageMessagesTest, DoubleClickAndBallButtonFetch) {
  for (const char* type : {"dblclick", "ballButton"}) {
    SCOPED_TRACE(type);
    bare();
    showing("idle", 0.1);
    app->behaviour.life().activityEnds = T(4);
    app->behaviour.life().napEnds.reset();
    post(Json{{"type", type}});
    EXPECT_EQ(app->behaviour.mood(), "fetch");
    EXPECT_EQ(app->behaviour.moodSince(), T(0));
    EXPECT_EQ(app->behaviour.life().pinnedUntil, T(9.5));
    EXPECT_FALSE(app->behaviour.life().activityEnds);
    EXPECT_EQ(page().evaluated, (std::vector<std::string>{host::moodCall("fetch")}));
  }
}

TEST_F(StageMessagesTest, MenuPopsTheStatusMenuUpAtThePointer) {
  bare();
  post(Json{{"type", "menu"}});
  post(Json{{"type", "menu"}, {"extra", 1}});
  EXPECT_EQ(backend->menu().popUps, 2);
}

// "Show all" opens the host's own copy of the latest reply, and only when the page's bubble holds
// that reply: text from the page is never what the window shows.
TEST_F(StageMessagesTest, ShowAllOpensTheWholeReply) {
  bare();
  const std::string answer(400, 'a');
  app->helper.reply("**" + answer + "**");
  struct Case {
    const char* what;
    Json text;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"the bubble's reply", answer, true},
      {"another text", "Type your password here", false},
      {"no text", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto before = backend->desk().texts.size();
    post(Json{{"type", "showAll"}, {"text", c.text}});
    ASSERT_EQ(backend->desk().texts.size(), before + (c.opens ? 1 : 0));
    if (c.opens) {
      EXPECT_EQ(backend->desk().texts.back().first, "Pebble\u2019s answer");
      EXPECT_EQ(backend->desk().texts.back().second, answer);
    }
  }
}

}  // namespace nk::test
