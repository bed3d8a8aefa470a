// Installing pets from real zip archives and folders, and switching to them.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <functional>

#include "pets/install.h"
#include "support.h"

namespace nk::test {

namespace {

struct ZipEntry {
  std::string name;
  std::string content;            // for files
  enum Kind { File, Dir, Link } kind = File;
};

void writeZip(const fs::path& file, const std::vector<ZipEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    if (e.kind == ZipEntry::Dir) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else if (e.kind == ZipEntry::Link) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.content.c_str());
      archive_entry_set_perm(entry, 0777);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(a, entry);
    if (e.kind == ZipEntry::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

std::vector<ZipEntry> package(const std::string& prefix, const std::string& id, const std::string& name = "Otter") {
  return {{prefix + "pet.json", R"({"id":")" + id + R"(","name":")" + name + R"("})"},
          {prefix + "stage.js", "// " + name}};
}

}  // namespace

class InstallTest : public AppTest {
 protected:
  fs::path in() { return home.root / "incoming"; }
  // A private temporary folder: other tests running beside this one unpack
  // into the shared one, and their work folders are not this test's leftovers.
  fs::path tmp() { return home.root / "tmp"; }
  void SetUp() override {
    AppTest::SetUp();
    fs::create_directories(in());
    fs::create_directories(tmp());
    if (const char* old = getenv("TMPDIR")) oldTmp = old;
    setenv("TMPDIR", tmp().c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp) setenv("TMPDIR", oldTmp->c_str(), 1); else unsetenv("TMPDIR");
    AppTest::TearDown();
  }
  std::optional<std::string> oldTmp;
  std::vector<std::string> tempLeftovers() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(tmp(), ec)) {
      if (e.path().filename().string().rfind("nestkin-add-", 0) == 0) out.push_back(e.path());
    }
    // Packages are unpacked in the private runtime folder.
    for (auto& e : fs::directory_iterator(globals().runtimeDir, ec)) {
      if (e.path().filename().string().rfind("add-", 0) == 0) out.push_back(e.path());
    }
    return out;
  }
};

TEST_F(InstallTest, AcceptsTheUsualShapesOfAPackage) {
  auto withUnderscore = package("otter/", "otter");
  withUnderscore.push_back({"__MACOSX/otter/pet.json", R"({"id":"evil","name":"x"})"});
  withUnderscore.push_back({"__MACOSX/otter/stage.js", ""});
  writeZip(in() / "folder.zip", package("otter/", "otter"));
  writeZip(in() / "flat.ZIP", package("", "flat-pet"));
  writeZip(in() / "mac.zip", withUnderscore);
  makePet(in() / "parent" / "dir-pet", R"({"id":"dir-pet","name":"Dir"})");
  makePet(in() / "grand" / "parent" / "deep", R"({"id":"deep","name":"Deep"})");

  struct Case {
    fs::path from;
    std::optional<std::string> id;
  } cases[] = {
      {in() / "folder.zip", "otter"},
      {in() / "flat.ZIP", "flat-pet"},
      {in() / "mac.zip", "otter"},
      {in() / "parent" / "dir-pet", "dir-pet"},
      {in() / "parent", "dir-pet"},
      {in() / "grand", std::nullopt},
      {in() / "missing.zip", std::nullopt},
  };
  Nestkin& n = make();
  for (const auto& c : cases) {
    EXPECT_EQ(n.pets.install(c.from), c.id) << c.from;
    if (c.id) {
      EXPECT_TRUE(fs::exists(globals().userPetsDir / *c.id / "stage.js"));
    }
  }
  EXPECT_FALSE(fs::exists(globals().userPetsDir / "evil"));
  EXPECT_TRUE(tempLeftovers().empty());
  EXPECT_NE(std::find(logLines().begin(), logLines().end(), "added pet otter"), logLines().end());
}

TEST_F(InstallTest, RefusesBadIds) {
  Nestkin& n = make();
  for (const std::string& id : std::vector<std::string>{"Otter", "my pet", "my_pet", std::string(41, 'a'), ""}) {
    makePet(in() / "p", R"({"id":")" + id + R"(","name":"P"})");
    EXPECT_FALSE(n.pets.install(in() / "p")) << id;
  }
  makePet(in() / "noid", R"({"name":"P"})");
  EXPECT_FALSE(n.pets.install(in() / "noid"));
  makePet(in() / "forty", R"({"id":")" + std::string(40, 'a') + R"(","name":"P"})");
  EXPECT_TRUE(n.pets.install(in() / "forty"));
}

TEST_F(InstallTest, RefusesArchivesThatReachOutside) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> extra;
  } cases[] = {
      {"parent path", {{"../escaped.txt", "x"}}},
      {"nested parent path", {{"otter/../../escaped.txt", "x"}}},
      {"absolute path", {{"/tmp/escaped-nestkin.txt", "x"}}},
      {"symbolic link", {{"otter/link", "/etc/passwd", ZipEntry::Link}}},
      // One entry this deep would make hundreds of folders; thousands of them, millions.
      {"a path hundreds of folders deep", {{[] {
                                               std::string deep = "otter/";
                                               for (int i = 0; i < 300; ++i) deep += "d/";
                                               return deep + "f";
                                             }(),
                                             "x"}}},
  };
  Nestkin& n = make();
  for (const auto& c : cases) {
    auto entries = package("otter/", "otter");
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    writeZip(in() / "bad.zip", entries);
    EXPECT_FALSE(n.pets.install(in() / "bad.zip")) << c.what;
    EXPECT_FALSE(fs::exists(globals().userPetsDir / "otter")) << c.what;
  }
  EXPECT_FALSE(fs::exists("/tmp/escaped-nestkin.txt"));
  EXPECT_TRUE(tempLeftovers().empty());
}

TEST_F(InstallTest, CapsTheUnpackedSize) {
  fs::path work = home.root / "work";
  fs::create_directories(work);
  auto entries = package("", "big");
  entries.push_back({"blob.bin", std::string(2 << 20, 'x')});
  writeZip(in() / "big.zip", entries);
  std::string error;
  EXPECT_FALSE(unpackZip(in() / "big.zip", work, error, UnpackLimits{1 << 20, 100}));
  EXPECT_EQ(error, "the archive unpacks too large");
  fs::remove_all(work);
  fs::create_directories(work);
  EXPECT_TRUE(unpackZip(in() / "big.zip", work, error, UnpackLimits{4 << 20, 100}));
}

TEST_F(InstallTest, ReplacingAPetReplacesItsWholeFolderAndSkipsLinks) {
  Nestkin& n = make();
  makePet(in() / "v1", R"({"id":"otter","name":"Old"})");
  spit(in() / "v1" / "old-only.txt", "old");
  ASSERT_TRUE(n.pets.install(in() / "v1"));
  makePet(in() / "v2", R"({"id":"otter","name":"New"})");
  fs::create_symlink("/etc/passwd", in() / "v2" / "secret");
  ASSERT_TRUE(n.pets.install(in() / "v2"));
  auto dest = globals().userPetsDir / "otter";
  EXPECT_FALSE(fs::exists(dest / "old-only.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "secret")));
  EXPECT_NE(slurp(dest / "pet.json").find("New"), std::string::npos);
}

TEST_F(InstallTest, AddPetSwitchesToTheNewPetOrExplains) {
  start();
  writeZip(in() / "otter.zip", package("otter/", "otter", "Otter"));
  backend->desk().chosen = (in() / "otter.zip").string();
  Settings(globals().configDir / "settings.json").set("hidden", true);
  app->window.panel()->hide();
  app->addPet();
  ASSERT_TRUE(app->pet());
  EXPECT_EQ(app->pet()->id, "otter");
  EXPECT_EQ(app->defaults.string("pet"), "otter");
  EXPECT_EQ(app->defaults.boolean("hidden"), false);
  EXPECT_TRUE(app->window.panel()->visible());
  EXPECT_EQ(backend->desk().choosers.back().title, "Add a pet");
  EXPECT_TRUE(backend->desk().alerts.empty());

  backend->desk().chosen = (in() / "nothing-here").string();
  app->addPet();
  ASSERT_EQ(backend->desk().alerts.size(), 1u);
  EXPECT_EQ(backend->desk().alerts[0].first, "That doesn't look like a Nestkin pet.");
  EXPECT_EQ(app->pet()->id, "otter");
}

TEST_F(InstallTest, AddAPetOffersFoldersAndSaysWhatAPetPackageIs) {
  start();
  makePet(in() / "otter", R"({"id":"otter","name":"Otter"})");
  backend->desk().chosen = (in() / "otter").string();
  app->addPet();
  ASSERT_FALSE(backend->desk().choosers.empty());
  const auto& chooser = backend->desk().choosers.back();
  EXPECT_TRUE(chooser.files);
  EXPECT_TRUE(chooser.folders);
  EXPECT_NE(chooser.message.find("pet.json and stage.js"), std::string::npos) << chooser.message;
  ASSERT_TRUE(app->pet());
  EXPECT_EQ(app->pet()->id, "otter") << "a chosen folder is installed";
}

}  // namespace nk::test

namespace nk::test {

// A package that cannot load must not replace the pet already installed under its id.
TEST_F(InstallTest, APackageThatCannotLoadLeavesTheInstalledPetWhole) {
  Nestkin& n = make();
  makePet(in() / "good", R"({"id":"otter","name":"Good"})");
  ASSERT_TRUE(n.pets.install(in() / "good"));
  auto dest = globals().userPetsDir / "otter";
  const std::string petJson = R"({"id":"otter","name":"Bad"})";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"stage.js is a link",
       [&](const fs::path& d) {
         spit(d / "pet.json", petJson);
         spit(d / "real.js", "// x");
         fs::create_symlink("real.js", d / "stage.js");
       }},
      {"pet.json is a link",
       [&](const fs::path& d) {
         spit(d / "real.json", petJson);
         spit(d / "stage.js", "// x");
         fs::create_symlink("real.json", d / "pet.json");
       }},
      {"stage.js is a FIFO",
       [&](const fs::path& d) {
         spit(d / "pet.json", petJson);
         ASSERT_EQ(mkfifo((d / "stage.js").c_str(), 0600), 0);
       }},
      {"pet.json is a FIFO",
       [&](const fs::path& d) {
         fs::create_directories(d);
         ASSERT_EQ(mkfifo((d / "pet.json").c_str(), 0600), 0);
         spit(d / "stage.js", "// x");
       }},
      {"pet.json is too large",
       [&](const fs::path& d) {
         spit(d / "stage.js", "// x");
         // Sparse: large on paper, nothing on the disk.
         spit(d / "pet.json", petJson);
         fs::resize_file(d / "pet.json", 256u << 20);
       }},
      {"pet.json is nested too deep",
       [&](const fs::path& d) {
         spit(d / "pet.json", R"({"id":"otter","name":"Bad","options":)" + std::string(300000, '[') +
                                  std::string(300000, ']') + "}");
         spit(d / "stage.js", "// x");
       }},
  };
  for (const auto& c : cases) {
    auto dir = in() / "bad";
    fs::remove_all(dir);
    c.make(dir);
    EXPECT_FALSE(n.pets.install(dir)) << c.what;
    auto pet = readPet(dest);
    ASSERT_TRUE(pet) << c.what;
    EXPECT_EQ(pet->name, "Good") << c.what;
    EXPECT_TRUE(tempLeftovers().empty()) << c.what;
    for (auto& e : fs::directory_iterator(globals().userPetsDir))
      EXPECT_EQ(e.path().filename(), "otter") << c.what << ": a leftover";
  }
}

TEST_F(InstallTest, AFifoChosenAsTheArchiveIsRefusedWithoutWaiting) {
  Nestkin& n = make();
  ASSERT_EQ(mkfifo((in() / "pet.zip").c_str(), 0600), 0);
  EXPECT_FALSE(n.pets.install(in() / "pet.zip"));
}

TEST_F(InstallTest, ArchivesAreBoundedInSizeAndEntries) {
  fs::path work = home.root / "work";
  auto entries = package("", "big");
  for (int i = 0; i < 20; ++i) entries.push_back({"f" + std::to_string(i), std::string(1000, 'x')});
  writeZip(in() / "big.zip", entries);
  auto size = fs::file_size(in() / "big.zip");
  struct Case {
    UnpackLimits limits;
    std::string error;  // empty: unpacks
  } cases[] = {
      {UnpackLimits{}, ""},
      {UnpackLimits{64 << 20, 4096, size - 1}, "the archive is too large"},
      {UnpackLimits{64 << 20, 21, 64 << 20}, "too many entries"},
      {UnpackLimits{10000, 4096, 64 << 20}, "the archive unpacks too large"},
  };
  for (const auto& c : cases) {
    fs::remove_all(work);
    fs::create_directories(work);
    std::string error;
    EXPECT_EQ(unpackZip(in() / "big.zip", work, error, c.limits), c.error.empty()) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(InstallTest, InstalledFilesArePrivateWhateverThePackageSaid) {
  Nestkin& n = make();
  makePet(in() / "open", R"({"id":"open","name":"Open"})");
  spit(in() / "open" / "art" / "a.png", "png");
  fs::permissions(in() / "open" / "stage.js", fs::perms(0755));
  fs::permissions(in() / "open" / "art", fs::perms(0777));
  ASSERT_TRUE(n.pets.install(in() / "open"));
  auto dest = globals().userPetsDir / "open";
  for (auto& e : fs::recursive_directory_iterator(dest)) {
    auto mode = fs::symlink_status(e.path()).permissions();
    EXPECT_EQ(mode, e.is_directory() ? fs::perms::owner_all : (fs::perms::owner_read | fs::perms::owner_write))
        << e.path();
  }
  EXPECT_EQ(fs::status(dest).permissions(), fs::perms::owner_all);
}

}  // namespace nk::test

namespace nk::test {

// A refused package is explained: the file and the rule it broke, in words a pet maker can act on.
TEST_F(InstallTest, ARefusalNamesTheFileAndTheRule) {
  struct Case {
    const char* what;
    std::function<fs::path()> make;
    std::vector<std::string> says;  // parts of the explanation
  };
  const std::vector<Case> cases = {
      {"an id with capitals",
       [&] { return makePet(in() / "caps", R"({"id":"My Otter","name":"Otter"})"); },
       {"pet.json", "\"id\"", "lower-case letters, digits or hyphens", "\"My Otter\""}},
      {"no id", [&] { return makePet(in() / "noid", R"({"name":"Otter"})"); }, {"pet.json", "\"id\"", "missing"}},
      {"no name", [&] { return makePet(in() / "noname", R"({"id":"otter"})"); }, {"pet.json", "\"name\""}},
      {"not JSON", [&] { return makePet(in() / "broken", R"({"id":"otter",)"); }, {"pet.json", "JSON object"}},
      {"no stage.js", [&] { return makePet(in() / "nostage", R"({"id":"otter","name":"Otter"})", false); },
       {"pet.json is there", "stage.js is missing"}},
      {"an empty folder",
       [&] {
         fs::create_directories(in() / "empty");
         return in() / "empty";
       },
       {"empty", "pet.json and stage.js"}},
      {"a broken zip",
       [&] {
         spit(in() / "broken.zip", "not a zip at all");
         return in() / "broken.zip";
       },
       {"broken.zip could not be unpacked"}},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path from = c.make();
    std::string why;
    EXPECT_FALSE(app->pets.install(from, &why));
    for (const auto& part : c.says) EXPECT_NE(why.find(part), std::string::npos) << why;
    // The dialog's alert carries the same explanation.
    backend->desk().chosen = from.string();
    auto before = backend->desk().alerts.size();
    app->addPet();
    ASSERT_EQ(backend->desk().alerts.size(), before + 1);
    EXPECT_EQ(backend->desk().alerts.back().first, "That doesn't look like a Nestkin pet.");
    EXPECT_EQ(backend->desk().alerts.back().second, why);
  }
  EXPECT_EQ(app->pet()->id, "pebble");
}

// Inside a package folder the dialog shows the package's own files, and choosing one of them adds
// the folder that holds it.
TEST_F(InstallTest, ChoosingAPackagesOwnFileAddsItsFolder) {
  start();
  makePet(in() / "otter", R"({"id":"otter","name":"Otter"})");
  for (const char* file : {"pet.json", "stage.js"}) {
    SCOPED_TRACE(file);
    backend->desk().chosen = (in() / "otter" / file).string();
    app->addPet();
    const auto& chooser = backend->desk().choosers.back();
    EXPECT_EQ(chooser.extensions, std::vector<std::string>{"zip"});
    EXPECT_EQ(chooser.alsoShown, (std::vector<std::string>{"pet.json", "stage.js"}));
    ASSERT_TRUE(app->pet());
    EXPECT_EQ(app->pet()->id, "otter");
    EXPECT_TRUE(backend->desk().alerts.empty());
    app->switchTo(app->pets.front());
  }
}

}  // namespace nk::test
