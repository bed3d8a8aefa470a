// The stage page object alone, on a recording web view and the virtual clock: the queue of host
// calls, what a load sends, and the watchdog.
#include "stage/page.h"

#include "platform/headless/headless.h"
#include "stage/page_config.h"
#include "support.h"

namespace nk::test {

using platform::ScriptWorld;
using platform::headless::RecordingWebView;
using platform::headless::VirtualLoop;

class PageObject : public ::testing::Test {
 protected:
  TempHome home;
  VirtualLoop clock{fixedStart()};
  RecordingWebView web{clock};
  int unresponsive = 0;
  stage::Page page{clock, [this] { ++unresponsive; }};

  void SetUp() override {
    spit(res() / "stage.html", "<html>stage</html>");
    spit(res() / "three.min.js", "var THREE = {};");
    for (const auto& file : stage::petRuntimeFiles) spit(res() / file, "// " + file);
    spit(home.root / "otter" / "stage.js", "otter();");
    page.attach(&web);
  }
  fs::path res() { return home.root / "res"; }
  void load(const std::string& mood = "hello") {
    page.load({"Otter", Json{{"colour", "#884400"}}, home.root / "otter", mood}, res());
  }
};

TEST_F(PageObject, ALoadSendsTheConfigurationTheRuntimeAndThePetsOwnScript) {
  load("sleep");
  auto statement = stage::configStatement(stage::pageConfig("Otter", Json{{"colour", "#884400"}}, "sleep"));
  EXPECT_EQ(web.userScripts, (std::vector<std::string>{statement, statement, "var THREE = {};", "// pet-kit.js",
                                                       "// pet-rig.js", "// pet-frame.js", "otter();"}));
  EXPECT_EQ(web.scriptWorlds.front(), ScriptWorld::Page);
  for (std::size_t i = 1; i < web.scriptWorlds.size(); ++i) EXPECT_EQ(web.scriptWorlds[i], ScriptWorld::Pet) << i;
  EXPECT_EQ(web.loadedHTML, "<html>stage</html>");
  // Loading again replaces the scripts rather than adding to them.
  load();
  EXPECT_EQ(web.userScripts.size(), 7u);
  EXPECT_EQ(web.loads, 2);
}

TEST_F(PageObject, CallsWaitForTheReadyPageAndTheOldestGoWhenThereAreTooMany) {
  load();
  const std::size_t extra = 5;
  for (std::size_t i = 0; i < stage::Page::maxPending + extra; ++i) page.js("call(" + std::to_string(i) + ")");
  EXPECT_TRUE(web.evaluated.empty());
  ASSERT_EQ(page.pending().size(), stage::Page::maxPending);
  EXPECT_EQ(page.pending().front(), "call(" + std::to_string(extra) + ")");

  page.opened("first()");
  EXPECT_TRUE(page.ready());
  EXPECT_TRUE(page.pending().empty());
  ASSERT_EQ(web.evaluated.size(), stage::Page::maxPending + 1);
  EXPECT_EQ(web.evaluated[0], "first()");
  EXPECT_EQ(web.evaluated[1], "call(" + std::to_string(extra) + ")");
  EXPECT_EQ(web.evaluated.back(), "call(" + std::to_string(stage::Page::maxPending + extra - 1) + ")");

  page.js("now()");
  EXPECT_EQ(web.evaluated.back(), "now()");  // at once from now on
}

TEST_F(PageObject, ALoadDropsWhatWaitedForTheOldPage) {
  load();
  page.opened("first()");
  load();
  EXPECT_FALSE(page.ready());
  page.js("lost()");
  load();
  page.js("kept()");
  web.evaluated.clear();
  page.opened("first()");
  EXPECT_EQ(web.evaluated, (std::vector<std::string>{"first()", "kept()"}));
}

TEST_F(PageObject, AnAnsweringPageIsPingedAndLeftAlone) {
  load();
  page.startWatchdog();
  clock.advance(61);
  EXPECT_EQ(web.pings, 12);  // every five seconds
  EXPECT_FALSE(page.pingWaiting());
  EXPECT_EQ(unresponsive, 0);
}

TEST_F(PageObject, APingUnansweredForTwentySecondsIsTold) {
  load();
  web.responsive = false;
  page.startWatchdog();
  clock.advance(5);  // the ping goes out
  EXPECT_EQ(web.pings, 1);
  EXPECT_TRUE(page.pingWaiting());
  clock.advance(19.999);
  EXPECT_EQ(unresponsive, 0);
  EXPECT_EQ(web.pings, 1) << "no second ping while one waits";
  clock.advance(0.001);
  EXPECT_EQ(unresponsive, 1);
  // Once the pings are forgotten (the program put the pet aside) the count starts again.
  page.forgetPings();
  web.responsive = true;
  clock.advance(60);
  EXPECT_EQ(unresponsive, 1);
}

TEST_F(PageObject, AnAnswerToAPingOfAnOlderPageDoesNotCount) {
  load();
  page.watchdogTick();  // answered, but the answer is still on its way
  load();               // a new page: what the old one answers is not its answer
  web.responsive = false;
  page.watchdogTick();  // the new page's ping, never answered
  clock.runPosted();    // the old answer arrives
  EXPECT_TRUE(page.pingWaiting());
  clock.advance(20);
  page.watchdogTick();
  EXPECT_EQ(unresponsive, 1);
}

TEST_F(PageObject, AnAnswerAfterThePageWentAwayIsHarmless) {
  {
    stage::Page gone{clock, [] {}};
    gone.attach(&web);
    gone.watchdogTick();
  }
  clock.runPosted();
  EXPECT_EQ(web.pings, 1);
}

}  // namespace nk::test
