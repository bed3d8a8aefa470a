// The mood sheet object alone on the virtual clock: the order it shows the moods in, what it
// asks the page for, what an answer does, and its timer.
#include "ui/mood_sheet.h"

#include "stage/host_calls.h"
#include "support.h"

namespace nk::test {

class MoodSheetObject : public AppTest {
 protected:
  std::vector<std::string> shown;
  std::vector<std::string> sent;
  int finished = 0;
  Pet pet;
  MoodSheetHooks hooks() {
    return {
        [this](const std::string& mood) { shown.push_back(mood); },
        [this](const std::string& call) { sent.push_back(call); },
        [this]() -> const Pet* { return &pet; },
        [] { return Size{36, 27}; },
        [this] { ++finished; },
    };
  }
  void SetUp() override {
    AppTest::SetUp();
    pet.id = "otter";
    pet.name = "Otter";
    sheet_ = std::make_unique<MoodSheet>(backend->loop(), hooks());
  }
  // Runs the clock in small steps until the sheet asks for another picture.
  void untilAsked() {
    std::size_t had = sent.size();
    for (int i = 0; i < 200 && sent.size() == had; ++i) clock().advance(0.1);
  }
  void answer(const std::string& name) {
    sheet().receive(Json{{"type", "shot"}, {"name", name}, {"data", "not a picture"}});
  }
  MoodSheet& sheet() { return *sheet_; }
  std::unique_ptr<MoodSheet> sheet_;  // made once the backend is
};

TEST_F(MoodSheetObject, ShowsTheTenMoodsAsksForEachPictureAndFinishesOnce) {
  sheet().start();
  clock().advance(1);
  EXPECT_EQ(shown, std::vector<std::string>{"hello"});
  EXPECT_TRUE(sent.empty()) << "the mood settles before its picture";
  untilAsked();
  ASSERT_EQ(sent, std::vector<std::string>{host::shootCall("01-hello")});
  while (finished == 0 && sent.size() <= 10) {
    answer("x");  // a bad picture is skipped, and the run goes on
    if (finished) break;
    untilAsked();
  }
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"hello", "idle", "listen", "think", "talk", "done", "sleep", "search",
                                             "walk", "fetch"}));
  EXPECT_EQ(sent.back(), host::shootCall("07-fetch"));  // numbered in the standard order
  EXPECT_TRUE(sheet().shots().empty());
  // The sheet is made all the same, of what there is.
  EXPECT_TRUE(fs::exists(globals().supportDir / "shots" / "otter" / "sheet.png"));
  // Answers after the end start nothing.
  answer("x");
  clock().advance(30);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(shown.size(), 10u);
}

TEST_F(MoodSheetObject, AnAnswerNobodyAskedForMovesNothing) {
  sheet().start();
  answer("x");
  clock().advance(1);
  answer("x");
  EXPECT_EQ(shown, std::vector<std::string>{"hello"});
  untilAsked();
  answer("x");
  EXPECT_EQ(shown, (std::vector<std::string>{"hello", "idle"}));
}

TEST_F(MoodSheetObject, StartingAgainBeginsAfreshWithOneRunOnly) {
  sheet().start();
  clock().advance(1);
  untilAsked();
  answer("x");
  ASSERT_EQ(shown.size(), 2u);
  // A reloaded page starts the sheet again: from hello, and the old run's waits end with it.
  sheet().start();
  clock().advance(1);
  EXPECT_EQ(shown, (std::vector<std::string>{"hello", "idle", "hello"}));
  clock().advance(10);
  EXPECT_EQ(shown.size(), 3u);
  EXPECT_EQ(sent.back(), host::shootCall("01-hello"));
}

TEST_F(MoodSheetObject, ItsTimerGoesWithIt) {
  {
    MoodSheet gone{backend->loop(), hooks()};
    gone.start();
  }
  clock().advance(5);
  EXPECT_TRUE(shown.empty());
}

}  // namespace nk::test
