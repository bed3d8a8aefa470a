// The mood sheet on the virtual clock: the shooting order and waits, the files, the sheet.
#include <cairo.h>

#include <cstring>

#include "support.h"

namespace nk::test {
namespace {

std::string base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += abc[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// A PNG picture of one colour.
std::string pngOf(int w, int h, double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* c, const unsigned char* d, unsigned int n) {
        static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

std::string dataUrl(const std::string& png) { return "data:image/png;base64," + base64(png); }

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

std::optional<Picture> readPng(const fs::path& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  Picture p;
  p.width = cairo_image_surface_get_width(s);
  p.height = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, data + y * stride + x * 4, 4);
      p.pixels.push_back(v);
    }
  cairo_surface_destroy(s);
  return p;
}

class MoodSheetTest : public AppTest {
 protected:
  // Starts shooting: the page reports ready.
  void begin(std::vector<std::string> args = {"--shoot"}) {
    start(std::move(args));
    clock().runPosted();  // the offline rules compile, the stage loads
    page().post({{"type", "ready"}, {"ok", true}});
  }
  // The snapshot calls sent so far.
  std::vector<std::string> shootCalls() {
    std::vector<std::string> out;
    for (auto& c : page().evaluated)
      if (c.rfind("nestkin.shoot(", 0) == 0) out.push_back(c);
    return out;
  }
  // Advances in small steps until the next snapshot is asked for; the seconds it took.
  double untilNextShot(double limit = 20) {
    std::size_t had = shootCalls().size();
    double waited = 0;
    while (shootCalls().size() == had && waited < limit) {
      clock().advance(0.1);
      waited += 0.1;
    }
    return waited;
  }
  void answer(const std::string& name, const std::string& data) {
    page().post({{"type", "shot"}, {"name", name}, {"data", data}});
  }
  fs::path shots(const std::string& id = "pebble") { return globals().supportDir / "shots" / id; }
  std::string colourPng = pngOf(360, 270, 0.2, 0.5, 0.8);
};

TEST_F(MoodSheetTest, ShootsTheTenMoodsInOrderWithTheirWaits) {
  begin();
  // The first picture: one second, then hello's 1.8 seconds.
  clock().advance(2.79);
  EXPECT_TRUE(shootCalls().empty());
  EXPECT_EQ(app->behaviour.mood(), "hello");
  clock().advance(0.02);
  ASSERT_EQ(shootCalls().size(), 1u);
  EXPECT_EQ(shootCalls()[0], "nestkin.shoot(\"01-hello\")");

  struct Step {
    const char* name;
    double wait;
  };
  // The waits after each picture arrives; after a roaming mood, 3 seconds more.
  const Step steps[] = {{"02-idle", 3.0},   {"03-listen", 2.0}, {"04-think", 2.6}, {"08-talk", 1.6},
                        {"09-done", 1.3},   {"10-sleep", 4.5},  {"05-search", 3.4}, {"06-walk", 6.4},
                        {"07-fetch", 5.0}};
  std::string previous = "01-hello";
  for (const auto& step : steps) {
    answer(previous, dataUrl(colourPng));
    double waited = untilNextShot();
    EXPECT_NEAR(waited, step.wait, 0.051) << step.name;
    EXPECT_EQ(shootCalls().back(), std::string("nestkin.shoot(\"") + step.name + "\")");
    EXPECT_EQ(app->behaviour.mood(), std::string(step.name).substr(3));
    previous = step.name;
  }
  answer(previous, dataUrl(colourPng));
  EXPECT_TRUE(clock().quitRequested());
  for (const auto& mood : moodIds) {
    auto it = std::find(moodIds.begin(), moodIds.end(), mood);
    char name[32];
    std::snprintf(name, sizeof name, "%02d-%s.png", int(it - moodIds.begin()) + 1, mood.c_str());
    EXPECT_EQ(slurp(shots() / name), colourPng) << name;
  }
  auto sheet = readPng(shots() / "sheet.png");
  ASSERT_TRUE(sheet);
  // Medium: cells of 360 by 270, rows of 296, 40 for the caption.
  EXPECT_EQ(sheet->width, 1800);
  EXPECT_EQ(sheet->height, 632);
  // The talk picture sits in the second row, third column; the caption strip stays background.
  EXPECT_EQ(sheet->at(2 * 360 + 180, 40 + 296 + 135), 0xFF3380CCu);
  EXPECT_EQ(sheet->at(900, 36), sheet->at(1795, 5));
  EXPECT_NE(sheet->at(900, 36), 0xFF3380CCu);
  auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "shot 10 moods of Pebble"), lines.end());
}

TEST_F(MoodSheetTest, ABadPictureIsSkippedAndTheRunGoesOn) {
  begin();
  clock().advance(2.81);
  ASSERT_EQ(shootCalls().size(), 1u);
  const std::string bad[] = {"", "no comma here", "data:image/png;base64,@@@@", dataUrl("not a picture at all")};
  std::size_t asked = 1;
  for (const auto& data : bad) {
    if (data.empty()) page().post({{"type", "shot"}, {"name", "01-hello"}});
    else answer("01-hello", data);
    untilNextShot();
    EXPECT_EQ(shootCalls().size(), ++asked) << data;
  }
  EXPECT_FALSE(fs::exists(shots() / "01-hello.png"));
  // The rest arrive fine.
  while (!clock().quitRequested() && shootCalls().size() <= 10) {
    answer("05-search", dataUrl(colourPng));
    untilNextShot();
  }
  EXPECT_TRUE(clock().quitRequested());
  auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "shot 6 moods of Pebble"), lines.end());
  EXPECT_TRUE(fs::exists(shots() / "sheet.png"));
}

TEST_F(MoodSheetTest, NamesThatAreNotPlainNeverBecomePaths) {
  begin();
  clock().advance(2.81);
  for (const char* name : {"../../escape-idle", "/tmp/x-idle", "a/b-idle", "..-idle"}) answer(name, dataUrl(colourPng));
  EXPECT_FALSE(fs::exists(globals().supportDir / "escape-idle.png"));
  EXPECT_FALSE(fs::exists(shots().parent_path() / "escape-idle.png"));
  EXPECT_FALSE(fs::exists(shots() / "a"));
  ASSERT_TRUE(fs::exists(shots()) ? fs::is_empty(shots()) : true);
  // The first answer moved the run on; the unasked pictures after it are kept but start nothing.
  answer("07-fetch", dataUrl(colourPng));
  EXPECT_TRUE(fs::exists(shots() / "07-fetch.png"));
  clock().advance(2.9);
  EXPECT_EQ(shootCalls().size(), 1u);
  clock().advance(0.2);
  EXPECT_EQ(shootCalls().size(), 2u);
  clock().advance(30);
  EXPECT_EQ(shootCalls().size(), 2u);
}

class UserPetSheetTest : public MoodSheetTest {
 protected:
  Picture sheetFor(const std::string& petJson) {
    makePet(globals().userPetsDir / "otter", petJson);
    begin({"--shoot", "--pet", "otter"});
    std::string previous = "01-hello";
    while (!clock().quitRequested()) {
      untilNextShot();
      std::string call = shootCalls().back();
      answer(call.substr(15, call.size() - 17), dataUrl(colourPng));
    }
    auto p = readPng(shots("otter") / "sheet.png");
    EXPECT_TRUE(p);
    return p.value_or(Picture{});
  }
};

// The label strip under a cell: its pixels.
std::vector<std::uint32_t> labelStrip(const Picture& p, int index) {
  int x = (index % 5) * 360, top = 40 + (index / 5) * 296 + 270;
  std::vector<std::uint32_t> out;
  for (int y = top; y < top + 26; ++y)
    for (int i = x; i < x + 360; ++i) out.push_back(p.at(i, y));
  return out;
}

TEST_F(UserPetSheetTest, RenamedMoodsAreLabelledWithTheirOwnNames) {
  Picture plain = sheetFor(R"({"id":"otter","name":"Otter"})");
  app.reset();
  fs::remove_all(shots("otter"));
  SetUp();
  Picture renamed = sheetFor(R"({"id":"otter","name":"Otter","moods":[{"id":"sleep","label":"Snooze"}]})");
  ASSERT_EQ(renamed.width, 1800);
  EXPECT_EQ(labelStrip(plain, 1), labelStrip(renamed, 1));   // Idle either way
  EXPECT_NE(labelStrip(plain, 9), labelStrip(renamed, 9));   // Sleep against Snooze
}

TEST_F(MoodSheetTest, APetIdThatIsNotAPlainNameWritesNothing) {
  makePet(globals().userPetsDir / "sneaky", R"({"id":"../../outside","name":"Sneaky"})");
  begin({"--shoot", "--pet", "../../outside"});
  ASSERT_EQ(app->pet()->id, "../../outside");
  while (!clock().quitRequested() && shootCalls().size() < 11) {
    untilNextShot();
    std::string call = shootCalls().back();
    answer(call.substr(15, call.size() - 17), dataUrl(colourPng));
  }
  EXPECT_TRUE(clock().quitRequested());
  EXPECT_FALSE(fs::exists(globals().supportDir / "outside"));
  EXPECT_FALSE(fs::exists(globals().supportDir.parent_path() / "outside"));
  auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "shot 10 moods of Sneaky"), lines.end());
}

}  // namespace
}  // namespace nk::test
