// "Start at Login": the menu's check mark is the autostart file, and choosing the item writes or
// removes that file, whoever changed it last.
#include <sys/stat.h>

#include <functional>

#include "support.h"
#include "ui/login_item.h"

namespace nk::test {

namespace {

using platform::MenuItem;

// Searches the top level and does not enter submenus. The result points into `items`, so the list
// must outlive it; null means there is no such title.
const MenuItem* item(const std::vector<MenuItem>& items, const std::string& title) {
  for (const auto& i : items) {
    if (!i.separator && i.title == title) return &i;
  }
  return nullptr;
}

}  // namespace

class LoginItemTest : public AppTest {
 protected:
  fs::path file() { return home.root / "config" / "autostart" / "nestkin.desktop"; }
  // Opens the menu afresh on every call, so the check mark is current. That replaces `menu`, which
  // leaves pointers from earlier calls invalid.
  const MenuItem* loginItem() {
    menu = backend->menu().open();
    return item(menu, "Start at Login");
  }
  std::vector<MenuItem> menu;
};

TEST_F(LoginItemTest, SitsRightAfterTheSizeSubmenu) {
  start();
  clock().advance(0);
  auto items = backend->menu().open();
  // Written as i + 1 < size so that an empty menu doesn't underflow and the item after Size can be
  // read.
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    if (items[i].title == "Size") {
      EXPECT_EQ(items[i + 1].title, "Start at Login");
      return;
    }
  }
  ADD_FAILURE() << "no Size submenu";
}

TEST_F(LoginItemTest, CheckMarkFollowsTheFileAndChoosingFlipsIt) {
  std::error_code ec;
  fs::path program = fs::canonical("/proc/self/exe", ec);
  // Choosing the item writes an entry for the running executable, which here is the test program
  // itself.
  const std::string ours = autostartEntry(program);
  // The check mark means more than that a file exists: an entry switched off by either key counts
  // as unchecked, and choosing the item overwrites it with our own. An entry from elsewhere that
  // is active counts as checked and is removed. A folder in the file's place leaves the item
  // unchecked before and after.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> before;  // done behind the program's back
    bool checkedBefore;
    bool fileAfterChoosing;
  } cases[] = {
      {"no file", [](const fs::path&) {}, false, true},
      {"our own entry", [&](const fs::path& f) { spit(f, ours); }, true, false},
      {"an entry someone else wrote", [](const fs::path& f) { spit(f, "[Desktop Entry]\nType=Application\nExec=x\n"); },
       true, false},
      {"an entry switched off with Hidden",
       [](const fs::path& f) { spit(f, "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n"); }, false, true},
      {"an entry switched off for GNOME",
       [](const fs::path& f) { spit(f, "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n"); }, false, true},
      {"a folder where the file would be", [](const fs::path& f) { fs::create_directories(f); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous program is ended before its folder is cleared, so nothing from one case reaches
    // the next.
    app.reset();
    fs::remove_all(file().parent_path(), ec);
    start();
    clock().advance(0);
    // Done after the start, so the mark has to come from the file as it is when the menu opens.
    c.before(file());
    const MenuItem* login = loginItem();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->checked, c.checkedBefore);
    login->action();
    EXPECT_EQ(fs::is_regular_file(file(), ec), c.fileAfterChoosing);
    if (c.fileAfterChoosing) {
      EXPECT_EQ(slurp(file()), ours);
      EXPECT_TRUE(loginItem()->checked);
    } else {
      EXPECT_FALSE(loginItem()->checked);
    }
  }
}

TEST_F(LoginItemTest, ChangesBehindTheProgramsBackShowAtTheNextOpening) {
  start();
  clock().advance(0);
  EXPECT_FALSE(loginItem()->checked);
  loginItem()->action();
  EXPECT_TRUE(loginItem()->checked);
  fs::remove(file());
  EXPECT_FALSE(loginItem()->checked);
  spit(file(), "[Desktop Entry]\nType=Application\nExec=nestkin\n");
  EXPECT_TRUE(loginItem()->checked);
  loginItem()->action();
  EXPECT_FALSE(fs::exists(file()));
}

TEST(AutostartEntry, StartsTheProgramWhereverItLies) {
  // Two layers of escaping apply. A quote becomes \" within the quotes, and the string value
  // doubles that backslash to give \\". A backslash thus becomes two, then four. A percent sign is
  // doubled because a single one starts a field code.
  struct Case {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/usr/bin/nestkin", R"(Exec="/usr/bin/nestkin")"},
      {"/home/a b/nestkin", R"(Exec="/home/a b/nestkin")"},
      // Reserved characters are escaped inside the quotes, and again as a string value.
      {"/opt/\"$x`\\/nestkin", R"(Exec="/opt/\\"\\$x\\`\\\\/nestkin")"},
      {"/opt/100%/nestkin", R"(Exec="/opt/100%%/nestkin")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto lines = linesOf(autostartEntry(c.program));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[Desktop Entry]");
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.exec), lines.end());
  }
}

TEST(AutostartEntry, ValidatesAsADesktopEntry) {
  TempHome home;
  fs::path f = home.root / "nestkin.desktop";
  spit(f, autostartEntry("/opt/my \"pets\"/nestkin"));
  // Error output is merged in so that popen can read it. Both the status and the text are checked,
  // since the validator can print warnings and still exit with 0.
  std::string command = "desktop-file-validate '" + f.string() + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int status = pclose(p);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
}

}  // namespace nk::test
