#include <sys/stat.h>

#include "support.h"

namespace nk::test {

class SettingsTest : public AppTest {};

TEST_F(SettingsTest, TypedReadsTellAbsentFromWrongType) {
  Settings s(home.root / "config" / "Nestkin" / "settings.json");
  EXPECT_FALSE(s.string("pet"));
  s.set("pet", "otter");
  s.set("hidden", true);
  s.set("folders", std::vector<std::string>{"/a", "/b"});
  s.set("sessionAt", fixedStart());
  EXPECT_EQ(s.string("pet"), "otter");
  EXPECT_FALSE(s.boolean("pet"));
  EXPECT_EQ(s.boolean("hidden"), true);
  EXPECT_EQ(s.stringList("folders"), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(s.date("sessionAt"), fixedStart());
  EXPECT_FALSE(s.number("sessionAt"));
  s.remove("pet");
  EXPECT_FALSE(s.string("pet"));
  EXPECT_EQ(s.boolean("hidden"), true);
}

// The program reads its settings through typed keys; the file they write is the one earlier
// versions wrote and read, key for key.
TEST_F(SettingsTest, KeysReadTheirFallbackAndWriteTheFileAsBefore) {
  auto file = home.root / "config" / "Nestkin" / "settings.json";
  Settings s(file);
  struct Flag {
    const Key<bool>& key;
    bool fallback;
  };
  const Flag flags[] = {{key::reactToClaude, true}, {key::canEdit, true},    {key::canRun, false},
                        {key::talkOutLoud, false},  {key::handsFree, false}, {key::hidden, false},
                        {key::hideDuringFullScreen, true}, {key::tipShown, false}};
  for (const auto& f : flags) {
    SCOPED_TRACE(f.key.name);
    EXPECT_EQ(s.get(f.key), f.fallback) << "absent";
    s.set(f.key.name, "yes");
    EXPECT_EQ(s.get(f.key), f.fallback) << "of another type";
    s.set(f.key, !f.fallback);
    EXPECT_EQ(s.get(f.key), !f.fallback);
    EXPECT_EQ(s.boolean(f.key.name), !f.fallback);
  }
  EXPECT_EQ(s.get(key::size), "Medium");
  EXPECT_FALSE(s.get(key::pet));
  EXPECT_FALSE(s.get(key::sessionAt));

  fs::remove(file);
  s.set(key::size, "Large");
  s.set(key::pet, "otter");
  s.set(key::sessionAt, dateFrom1970(1772454600.0));
  s.set(key::folders, {"/a", "/b"});
  s.set(key::hidden, true);
  s.set(key::origin, "12,34");
  EXPECT_EQ(parseJson(slurp(file)), (Json{{"size", "Large"}, {"pet", "otter"}, {"sessionAt", {{"$date", 1772454600.0}}},
                                          {"folders", {"/a", "/b"}}, {"hidden", true}, {"origin", "12,34"}}));
  s.remove(key::pet);
  s.set(key::workFolder, "/w");
  EXPECT_FALSE(s.get(key::pet));
  EXPECT_EQ(s.get(key::workFolder), "/w");
  EXPECT_EQ(s.get(key::folders), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(s.get(key::sessionAt), dateFrom1970(1772454600.0));
}

TEST_F(SettingsTest, FileIsPrivate) {
  Settings s(home.root / "config" / "Nestkin" / "settings.json");
  s.set("size", "Large");
  struct stat st {};
  ASSERT_EQ(stat(s.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(s.file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsTest, CorruptFileReadsEmptyAndIsKeptUntilAChange) {
  auto file = home.root / "config" / "Nestkin" / "settings.json";
  spit(file, "{not json");
  Settings s(file);
  EXPECT_FALSE(s.string("pet"));
  EXPECT_EQ(slurp(file), "{not json");
  s.set("pet", "otter");
  EXPECT_EQ(s.string("pet"), "otter");
  EXPECT_EQ(slurp(file.string() + ".corrupt"), "{not json");
}

TEST_F(SettingsTest, AccessorsApplyTheirDefaults) {
  Nestkin& n = make();
  struct Case {
    const char* stored;  // JSON text of the stored value, or nullptr for absent
    bool react, edit, run, talk;
  } cases[] = {
      {nullptr, true, true, false, false},
      {"false", false, false, false, false},
      {"true", true, true, true, true},
      {"\"no\"", true, true, false, false},
  };
  for (const auto& c : cases) {
    for (const char* key : {"reactToClaude", "canEdit", "canRun", "talkOutLoud"}) {
      if (c.stored) {
        auto v = *parseJson(std::string("[") + c.stored + "]");
        if (v[0].is_boolean()) n.defaults.set(key, v[0].get<bool>());
        else n.defaults.set(key, v[0].get<std::string>());
      } else {
        n.defaults.remove(key);
      }
    }
    EXPECT_EQ(n.reactToClaude(), c.react) << (c.stored ? c.stored : "absent");
    EXPECT_EQ(n.canEdit(), c.edit);
    EXPECT_EQ(n.canRun(), c.run);
    EXPECT_EQ(n.talkOutLoud(), c.talk);
  }
}

TEST_F(SettingsTest, SizeFollowsTheStoredName) {
  Nestkin& n = make();
  EXPECT_EQ(n.sizeName(), "Medium");
  EXPECT_EQ(n.size(), (Size{360, 270}));
  n.setSizeName("Small");
  EXPECT_EQ(n.size(), (Size{270, 200}));
  n.setSizeName("Huge");
  EXPECT_EQ(n.sizeName(), "Huge");
  EXPECT_EQ(n.size(), (Size{360, 270}));
  n.setSizeName("large");
  EXPECT_EQ(n.size(), (Size{360, 270}));
}

TEST_F(SettingsTest, MtimeOfAMissingFileIsAbsent) {
  EXPECT_FALSE(mtime(home.root / "nope"));
  spit(home.root / "yes", "x");
  EXPECT_TRUE(mtime(home.root / "yes"));
}

}  // namespace nk::test
