#include <gtest/gtest.h>

#include "base/json.h"

namespace nk {

TEST(JsonText, WritesValuesAsThePageExpectsThem) {
  struct Case {
    Json value;
    std::string text;
  } cases[] = {
      {Json("a/b \"c\""), R"("a\/b \"c\"")"},
      {Json("line\nbreak\\tab\t"), R"("line\nbreak\\tab\t")"},
      {Json("\x01"), R"("\u0001")"},
      {Json("Grüße ☺"), "\"Grüße ☺\""},
      {Json(42), "42"},
      {Json(-3), "-3"},
      {Json(2.5), "2.5"},
      {Json(30.0), "30"},
      {Json(true), "true"},
      {Json(nullptr), "null"},
      {Json::array({1, "x", false}), R"([1,"x",false])"},
      {Json::object(), "{}"},
      {Json{{"name", "Pebble"}, {"options", Json::object()}, {"mode", "hello"}},
       R"({"mode":"hello","name":"Pebble","options":{}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonText(c.value), c.text) << c.text;
}

TEST(JsonText, UnwritableValuesBecomeNull) {
  EXPECT_EQ(jsonText(Json(std::string("bad \xff byte"))), "null");
  EXPECT_EQ(jsonText(Json(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(jsonText(Json::array({std::string("\xc3")})), "null");
}

TEST(JsonParse, AcceptsOnlyObjectsAndArrays) {
  EXPECT_TRUE(parseJson(R"({"a":1})"));
  EXPECT_TRUE(parseJson("[]"));
  EXPECT_FALSE(parseJson("42"));
  EXPECT_FALSE(parseJson("\"x\""));
  EXPECT_FALSE(parseJson("hello"));
  EXPECT_FALSE(parseJson("{\"a\":\"\xff\"}"));
  EXPECT_FALSE(parseJson(""));
}

TEST(Utf8, RepairReplacesEachBadByte) {
  EXPECT_EQ(repairUtf8("ok"), "ok");
  EXPECT_EQ(repairUtf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(repairUtf8("\xe2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace nk

#include "stage/host_calls.h"

namespace nk {

TEST(HostCalls, HaveTheExactForms) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {host::moodCall("walk"), R"(nestkin.mood("walk"); nestkin.fps(30))"},
      {host::moodCall("sleep"), R"(nestkin.mood("sleep"); nestkin.fps(12))"},
      {host::lookCall(50.9, -10.7), "nestkin.look(50,-10)"},
      {host::lookNullCall(), "nestkin.look(null)"},
      {host::sayCall("He said \"hi\"\\\n", 4500), R"(nestkin.say("He said \"hi\"\\\n", 4500))"},
      {host::sayCall("Sign in", 15000, "Show me how", "link"), R"(nestkin.say("Sign in", 15000, "Show me how", "link"))"},
      {host::tipCall("Hi, <b>Pebble</b>!", 14000), R"(nestkin.tip("Hi, <b>Pebble<\/b>!", 14000))"},
      {host::chatCall(true), "nestkin.chat(true)"},
      {host::listeningCall(false), "nestkin.listening(false)"},
      {host::shootCall("01-hello"), R"(nestkin.shoot("01-hello"))"},
      {host::hushCall(), "nestkin.hush()"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace nk
