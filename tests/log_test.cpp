/*
 * Checks the log by writing through log() and reading the whole file back. The tests' clock stands
 * still, so the expected lines can carry a fixed time stamp. They cover trimming old lines,
 * replacing unreadable content and keeping outside text on one line.
 */
#include "base/log.h"
#include "support.h"

namespace nk::test {

class LogTest : public AppTest {
 protected:
  fs::path file() { return globals().supportDir / "desktop.log"; }
  void SetUp() override {
    AppTest::SetUp();
    fs::create_directories(globals().supportDir);
  }
};

TEST_F(LogTest, FirstCallCreatesTheFileWithOneStampedLine) {
  log("hello there");
  EXPECT_EQ(slurp(file()), "2026-03-02T12:30:00Z hello there\n");
}

TEST_F(LogTest, KeepsAtMostThreeHundredOldLines) {
  for (int count : {299, 300, 301, 10000}) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "old " + std::to_string(i) + "\n";
    spit(file(), text);
    log("new");
    auto lines = linesOf(slurp(file()));
    std::size_t expected = std::min(count, 300) + 1;
    ASSERT_EQ(lines.size(), expected) << count;
    // With 10000 old lines, 301 are expected in all and the first one kept is number 10000 - 301 +
    // 1 = 9700. With 299, nothing is dropped and the first is number 0.
    EXPECT_EQ(lines.front(), "old " + std::to_string(count - static_cast<int>(expected) + 1));
    EXPECT_EQ(lines.back(), "2026-03-02T12:30:00Z new");
  }
}

TEST_F(LogTest, BlankLinesVanishAndMultiLineMessagesSplit) {
  spit(file(), "a\n\n\nb\n");
  log("one\ntwo");
  EXPECT_EQ(slurp(file()), "a\nb\n2026-03-02T12:30:00Z one\ntwo\n");
}

TEST_F(LogTest, AFileThatIsNotUtf8IsReplaced) {
  spit(file(), "bad \xff\xfe line\n");
  log("fresh");
  EXPECT_EQ(slurp(file()), "2026-03-02T12:30:00Z fresh\n");
}

TEST_F(LogTest, AMissingSupportFolderLosesTheLineQuietly) {
  fs::remove_all(globals().supportDir);
  log("lost");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(LogTest, OutsideTextsStayOnOneLine) {
  struct Case {
    std::string text, logged;
  } cases[] = {
      {"plain text", "plain text"},
      {"one\ntwo\r\nthree", "one two  three"},
      {"tab\there\x1b[31m", "tab here [31m"},
      {"del\x7f", "del "},
      {"next\xc2\x85line", "next line"},            // NEL
      {"para\xe2\x80\xa8graph\xe2\x80\xa9", "para graph "},  // U+2028, U+2029
      {"bad \xff bytes", "bad \xef\xbf\xbd bytes"},  // repaired, so the file stays UTF-8
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A control character becomes one space, and runs are not merged: "\r\n" gives two spaces. Of
    // the escape sequence, just the escape character goes and "[31m" stays.
    EXPECT_EQ(logValue(c.text), c.logged);
    spit(file(), "");
    log("value: " + logValue(c.text));
    EXPECT_EQ(slurp(file()), "2026-03-02T12:30:00Z value: " + c.logged + "\n");
  }
}

}  // namespace nk::test
