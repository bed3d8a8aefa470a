// "nestkin --menu-test" on a real desktop: the GTK backend, the real stage and pets, under a
// window manager. The run must end by itself with status 0 and its log must show what a person
// at the keyboard would have seen, including a pet package given with "--add".
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

#include "session.h"

namespace nk::desktop {
namespace {

const fs::path realResources = testsDir().parent_path() / "resources";

struct Entry {
  std::string name;
  std::string content;
};

void writeZip(const fs::path& file, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_filename(a, file.c_str());
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    archive_write_header(a, entry);
    archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

std::vector<std::string> selfTestLines(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& l : log) {
    if (l.rfind("menu test: ", 0) == 0) out.push_back(l);
  }
  return out;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool hasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// A window manager of the kind users have, on the test's display.
class WindowManager {
 public:
  WindowManager(const std::string& display, const fs::path& home) {
    pid_ = launch({"openbox", "--sm-disable"}, {{"DISPLAY", display}, {"HOME", home.string()}});
    // Ready once it has claimed the screen's window-manager selection.
    waitUntil([&] { return capture(display, {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                           std::string::npos; },
              10000ms);
  }
  ~WindowManager() { stopGroup(pid_); }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  pid_t pid_ = -1;
};

TEST(MenuSelfTest, WalksTheRealMenuAndStageAndQuitsByItself) {
  struct Case {
    const char* name;
    bool hostile;
  } cases[] = {{"a good pet package", false}, {"a package with an entry outside its folder", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Xvfb x;
    ASSERT_TRUE(x.ok());
    char tmpl[] = "/tmp/nestkin-selftest-XXXXXX";
    fs::path work = mkdtemp(tmpl);
    WindowManager wm(x.display(), work);

    // The test's own pet: the built-in Pebble's drawing under another id and name.
    std::string stage = slurp(realResources / "pets" / "pebble" / "stage.js");
    std::string escapee = "nestkin-escapee-" + work.filename().string();
    std::vector<Entry> entries = {{"zippy/pet.json", R"({"id":"zippy","name":"Zippy"})"}, {"zippy/stage.js", stage}};
    if (c.hostile) entries.push_back({"../" + escapee, "outside"});
    fs::path zip = work / "zippy.zip";
    writeZip(zip, entries);

    Program program(x.display(), realResources, {}, {"--menu-test", "--add", zip.string()});
    auto status = program.waitExit(120000ms);
    ASSERT_TRUE(status) << "the self-test did not end by itself";
    EXPECT_EQ(*status, 0);
    auto lines = selfTestLines(program.log());
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    SCOPED_TRACE(all);

    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("menu test: menu is Pebble \u00b7 ", 0), 0u);
    EXPECT_TRUE(has(lines, "menu test: pointer on the pet -> catches clicks"));
    EXPECT_TRUE(has(lines, "menu test: pointer in the empty corner -> clicks go through"));
    EXPECT_TRUE(has(lines, "menu test: after stroking -> done"));
    EXPECT_TRUE(has(lines, "menu test: pointer on the talk button -> catches clicks"));
    EXPECT_TRUE(has(lines, "menu test: talk button -> ask box open, takes typing: true"));
    EXPECT_TRUE(has(lines, "menu test: ball button -> fetch"));
    EXPECT_TRUE(hasPrefix(lines, "menu test: pointer far away -> buttons hidden (page: far); real pointer "));
    EXPECT_TRUE(has(lines, "menu test: Play a mood > Think -> Pebble, shown, think, 360x270"));
    EXPECT_TRUE(has(lines, "menu test: Hide Pebble -> Pebble, hidden, think, 360x270"));
    EXPECT_TRUE(has(lines, "menu test: Show Pebble -> Pebble, shown, think, 360x270"));
    std::string current = c.hostile ? "Pebble" : "Zippy";
    EXPECT_TRUE(hasPrefix(lines, "menu test: Size > Large -> " + current + ", shown, "));
    EXPECT_TRUE(hasPrefix(lines, "menu test: Size > Medium -> " + current + ", shown, "));
    EXPECT_EQ(lines.back(), "menu test: Quit Nestkin -> Pebble, shown, hello, 360x270");
    EXPECT_TRUE(has(lines, "menu test: Switch pet > Pebble -> Pebble, shown, hello, 360x270"));
    for (const auto& l : lines) {
      if (l.rfind("menu test: Size > Large", 0) == 0) {
        EXPECT_EQ(l.substr(l.size() - 9), ", 480x360");
      }
      if (l.rfind("menu test: Size > Medium", 0) == 0) {
        EXPECT_EQ(l.substr(l.size() - 9), ", 360x270");
      }
    }

    fs::path pets = program.root() / "data" / "Nestkin" / "pets";
    if (c.hostile) {
      EXPECT_TRUE(has(lines, "menu test: the zip was refused"));
      EXPECT_FALSE(hasPrefix(lines, "menu test: added "));
      EXPECT_FALSE(fs::exists(fs::temp_directory_path() / escapee));
      EXPECT_FALSE(fs::exists(pets / "zippy"));
    } else {
      EXPECT_TRUE(has(lines, "menu test: added zippy from the zip -> Zippy, pets: Pebble, Miso, Pip, Zippy"));
      EXPECT_FALSE(has(lines, "menu test: the zip was refused"));
      EXPECT_TRUE(fs::exists(pets / "zippy" / "stage.js"));
    }
    // Nothing but the installed pet in the pets folder: no staging or leftover folders.
    std::vector<std::string> inPets;
    for (const auto& e : fs::directory_iterator(pets)) inPets.push_back(e.path().filename().string());
    EXPECT_EQ(inPets, c.hostile ? std::vector<std::string>{} : std::vector<std::string>{"zippy"});
    std::error_code ec;
    fs::remove_all(work, ec);
  }
}

}  // namespace
}  // namespace nk::desktop
