#include "pets/catalogue.h"
#include "support.h"

namespace nk::test {

class PetsTest : public AppTest {
 protected:
  fs::path builtIn() { return home.root / "res" / "pets"; }
  fs::path user() { return globals().userPetsDir; }
  std::vector<std::string> ids(const std::vector<Pet>& pets) {
    std::vector<std::string> out;
    for (const auto& p : pets) out.push_back(p.id);
    return out;
  }
};

TEST_F(PetsTest, SortsPebbleFirstThenByCodePoint) {
  makePet(builtIn() / "bear", R"({"name":"bear"})");
  makePet(builtIn() / "zebra", R"({"name":"Zebra"})");
  makePet(builtIn() / "apple", R"({"name":"apple"})");
  makePet(builtIn() / "pebble", R"({"name":"Pebble"})");
  // Decomposed e + combining acute sorts as the composed letter would.
  makePet(builtIn() / "eclair", "{\"name\":\"e\xcc\x81" "clair\"}");
  makePet(builtIn() / "ezra", R"({"name":"ezra"})");
  EXPECT_EQ(ids(loadPets(builtIn(), user())),
            (std::vector<std::string>{"pebble", "zebra", "apple", "bear", "ezra", "eclair"}));
}

TEST_F(PetsTest, SkipsBrokenPackages) {
  struct Case {
    const char* folder;
    const char* json;  // nullptr: no pet.json
    bool stage;
    bool listed;
  } cases[] = {
      {"good", R"({"name":"Good"})", true, true},
      {"nostage", R"({"name":"No stage"})", false, false},
      {"numbername", R"({"name":42})", true, false},
      {"noname", R"({"id":"x"})", true, false},
      {"notjson", "{name:", true, false},
      {"array", R"([{"name":"A"}])", true, false},
      {"nojson", nullptr, true, false},
      {"emptyname", R"({"name":""})", true, true},
  };
  for (const auto& c : cases) {
    fs::create_directories(builtIn() / c.folder);
    if (c.json) spit(builtIn() / c.folder / "pet.json", c.json);
    if (c.stage) spit(builtIn() / c.folder / "stage.js", "");
  }
  spit(builtIn() / "plainfile", "not a folder");
  auto got = ids(loadPets(builtIn(), user()));
  for (const auto& c : cases) {
    bool listed = std::find(got.begin(), got.end(), c.folder) != got.end();
    EXPECT_EQ(listed, c.listed) << c.folder;
  }
}

TEST_F(PetsTest, IdOptionsAndLabels) {
  makePet(builtIn() / "otter", R"({"name":"Otter","options":{"fur":"brown"},
    "moods":[{"id":"sleep","label":"Snooze"},{"id":"walk"},{"label":"no id"}]})");
  makePet(builtIn() / "mole", R"({"name":"Mole","id":"digger","options":[1],
    "moods":[{"id":"sleep","label":"Snooze"},7]})");
  auto pets = loadPets(builtIn(), user());
  ASSERT_EQ(pets.size(), 2u);
  const Pet& mole = pets[0];
  const Pet& otter = pets[1];
  EXPECT_EQ(otter.id, "otter");
  EXPECT_EQ(otter.options, (Json{{"fur", "brown"}}));
  EXPECT_EQ(otter.label("sleep"), "Snooze");
  EXPECT_EQ(otter.label("walk"), "walk");
  EXPECT_EQ(otter.label("talk"), "Talk");
  EXPECT_EQ(mole.id, "digger");
  EXPECT_EQ(mole.options, Json::object());
  EXPECT_TRUE(mole.labels.empty());
  EXPECT_EQ(mole.label("sleep"), "Sleep");
}

TEST_F(PetsTest, UserPetReplacesBuiltInOfTheSameId) {
  makePet(builtIn() / "pebble", R"({"name":"Pebble"})");
  makePet(builtIn() / "ant", R"({"name":"Ant"})");
  makePet(user() / "mine", R"({"name":"Zed","id":"pebble"})");
  auto pets = loadPets(builtIn(), user());
  ASSERT_EQ(pets.size(), 2u);
  EXPECT_EQ(pets[0].id, "pebble");
  EXPECT_EQ(pets[0].name, "Zed");
  EXPECT_EQ(pets[0].dir, user() / "mine");
}

TEST_F(PetsTest, UnreadableFoldersContributeNothing) {
  makePet(builtIn() / "ant", R"({"name":"Ant"})");
  EXPECT_EQ(ids(loadPets(builtIn(), home.root / "missing")), (std::vector<std::string>{"ant"}));
  EXPECT_TRUE(loadPets(home.root / "missing", home.root / "missing2").empty());
}

// The catalogue alone, on folders of its own: what it installs lands in its user folder, is
// unpacked in its work folder, and the pet on screen stays chosen while the list is read again.
TEST_F(PetsTest, ACatalogueInstallsIntoItsOwnFoldersAndKeepsTheChosenPet) {
  PetFolders folders{home.root / "shipped", home.root / "mine", home.root / "work"};
  fs::create_directories(folders.user);
  fs::create_directories(folders.work);
  makePet(folders.builtIn / "pebble", R"({"name":"Pebble"})");
  PetCatalogue pets(folders);
  EXPECT_EQ(pets.current(), nullptr) << "nothing is chosen before the first choice";
  pets.load();
  ASSERT_EQ(pets.size(), 1u);
  pets.choose(pets.front());

  makePet(home.root / "incoming" / "otter", R"({"id":"otter","name":"Otter"})");
  std::string why;
  auto id = pets.adopt(home.root / "incoming" / "otter", &why);
  ASSERT_EQ(id, "otter") << why;
  EXPECT_TRUE(fs::exists(folders.user / "otter" / "stage.js"));
  EXPECT_FALSE(fs::exists(globals().userPetsDir / "otter")) << "the process's own folder is not the catalogue's";
  EXPECT_TRUE(fs::is_empty(folders.work)) << "the work folder is tidied";
  ASSERT_NE(pets.find("otter"), nullptr) << "adopting reads the catalogue again";
  EXPECT_EQ(pets.find("otter")->dir, folders.user / "otter");
  ASSERT_NE(pets.current(), nullptr);
  EXPECT_EQ(pets.current()->id, "pebble") << "adopting switches nothing by itself";

  makePet(home.root / "incoming" / "broken", R"({"id":"Bad Id","name":"x"})");
  EXPECT_FALSE(pets.adopt(home.root / "incoming" / "broken", &why));
  EXPECT_NE(why.find("\"id\""), std::string::npos) << why;
  EXPECT_EQ(pets.size(), 2u);
  EXPECT_EQ(pets.find("missing"), nullptr);
}

}  // namespace nk::test
