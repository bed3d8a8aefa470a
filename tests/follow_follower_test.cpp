// The follower made alone on the headless backend: what it asks of the rest of the program for
// the agents' events, start-up's backlog, quiet sessions and the quiet after the pet's own task.
#include "follow/follower.h"
#include "stage/host_calls.h"
#include "support.h"

namespace nk::test {

namespace {

Json event(const std::string& agent, const std::string& mood, const std::string& session) {
  return {{"agent", agent}, {"event", "E"}, {"mood", mood}, {"session", session}, {"cwd", "/home/u/" + session}};
}

class FollowerAlone : public AppTest {
 protected:
  std::vector<std::string> asked;

  Follower make() {
    FollowerHooks hooks;
    hooks.tookOver = [this] { asked.push_back("took over"); };
    hooks.want = [this](const std::string& mood, std::optional<std::pair<std::string, double>> then) {
      asked.push_back("want " + mood + (then ? " then " + then->first : ""));
    };
    hooks.nap = [this] { asked.push_back("nap"); };
    hooks.page = [this](const std::string& call) { asked.push_back(call == host::hushCall() ? "hush" : "say"); };
    return Follower(backend->desktop(), home.root, std::move(hooks));
  }
  Date at(double seconds) { return addSeconds(fixedStart(), seconds); }
};

TEST_F(FollowerAlone, EventsSetTheMoodAndAWaitingSessionOutranksTheOthers) {
  Follower f = make();
  EXPECT_FALSE(f.lastEvent());
  f.hook(event("codex", "think", "c1"), at(1));
  EXPECT_EQ(f.mood(), "think");
  EXPECT_EQ(f.lastEvent(), at(1));
  f.hook(event("codex", "done", "c1"), at(2));
  EXPECT_EQ(f.mood(), "listen") << "after its cheer the pet listens";
  f.hook(event("gemini", "listen", "g1"), at(3));
  f.hook(event("codex", "search", "c1"), at(4));
  EXPECT_EQ(f.mood(), "listen") << "Gemini CLI still waits";
  EXPECT_EQ(f.lastEvent(), at(4));
  EXPECT_EQ(asked, (std::vector<std::string>{"took over", "want think", "took over", "want done then listen",
                                             "took over", "want listen", "say", "took over", "want listen"}));
  ASSERT_EQ(f.sessions().live().size(), 2u);
  EXPECT_EQ(f.sessions().live()[0].agent, "gemini");

  asked.clear();
  f.hook(event("gemini", "sleep", "g1"), at(5));
  f.hook(event("codex", "sleep", "c1"), at(6));
  EXPECT_FALSE(f.lastEvent()) << "the last session ended";
  EXPECT_EQ(asked, (std::vector<std::string>{"took over", "want search", "hush", "took over", "nap"}));
  EXPECT_TRUE(f.sessions().live().empty());
}

TEST_F(FollowerAlone, QuietSessionsGoAndTheirBubbleWithThem) {
  Follower f = make();
  f.hook(event("claude", "think", "k1"), at(0));
  f.hook(event("codex", "listen", "c1"), at(0));
  f.tick(at(299), 300);
  EXPECT_EQ(f.sessions().live().size(), 2u);
  f.tick(at(301), 300);
  ASSERT_EQ(f.sessions().live().size(), 1u) << "the working session went quiet";
  EXPECT_EQ(f.sessions().live()[0].agent, "codex") << "a waiting one lasts as long as its agent";
  asked.clear();
  f.tick(at(3601), 300);
  EXPECT_TRUE(f.sessions().live().empty()) << "an hour at most";
  EXPECT_EQ(asked, std::vector<std::string>{"hush"});
}

TEST_F(FollowerAlone, StartUpActsOnlyOnARecentBacklogLineThatDidNotEndItsSession) {
  const double now = secondsSince1970(at(0));
  struct Case {
    const char* name;
    Json last;
    bool acted;
  } cases[] = {
      {"recent", {{"mood", "think"}, {"at", now - 30}}, true},
      {"a little ahead of the clock", {{"mood", "think"}, {"at", now + 30}}, true},
      {"too old", {{"mood", "think"}, {"at", now - 300}}, false},
      {"the session ended", {{"mood", "sleep"}, {"at", now - 1}}, false},
      {"no time", {{"mood", "think"}}, false},
      {"a time that is no number", {{"mood", "think"}, {"at", "now"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Follower f = make();
    f.backlog(c.last, at(0), 300);
    EXPECT_EQ(f.lastEvent().has_value(), c.acted);
  }
}

TEST_F(FollowerAlone, QuietAndHushKeepTheirOwnState) {
  Follower f = make();
  EXPECT_TRUE(f.listening(at(0)));
  f.hushUntil(at(3));
  EXPECT_FALSE(f.listening(at(3)));
  EXPECT_TRUE(f.listening(at(3.001)));
  f.hook(event("claude", "walk", "k1"), at(1));
  f.quiet();
  EXPECT_FALSE(f.lastEvent());
  EXPECT_EQ(f.mood(), "walk") << "kept for the next time";
}

}  // namespace

}  // namespace nk::test
