// "nestkin --shoot" on a real desktop, for every built-in pet: ten pictures that differ from each
// other and show the pet, and the labelled sheet.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "page_support.h"

namespace nk::desk {
namespace {

const fs::path resources = fs::path(NESTKIN_TESTS_DIR).parent_path() / "resources";

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied ARGB
};

std::optional<Picture> readPng(const fs::path& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  cairo_surface_flush(s);
  Picture p;
  p.width = cairo_image_surface_get_width(s);
  p.height = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, data + y * stride + x * 4, 4);
      p.pixels.push_back(v);
    }
  cairo_surface_destroy(s);
  return p;
}

// The share of the picture the pet covers (pixels that are not transparent).
double covered(const Picture& p) {
  std::size_t n = 0;
  for (auto v : p.pixels)
    if ((v >> 24) > 40) ++n;
  return p.pixels.empty() ? 0 : double(n) / p.pixels.size();
}

// The share of pixels that differ clearly between two pictures of the same size.
double difference(const Picture& a, const Picture& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    int d = 0;
    for (int s = 0; s < 32; s += 8) d += std::abs(int((a.pixels[i] >> s) & 255) - int((b.pixels[i] >> s) & 255));
    if (d > 60) ++n;
  }
  return double(n) / a.pixels.size();
}

class ShootTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ShootTest, ShootsTenDistinctMoodsAndTheSheet) {
  const std::string id = GetParam();
  TempDir home;
  Xvfb x;
  ASSERT_TRUE(x.ok());
  setenv("HOME", home.path.c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path / "cache").c_str(), 1);
  setenv("NESTKIN_RESOURCES", resources.c_str(), 1);
  pid_t pid = spawnArgs({NESTKIN_BINARY, "--shoot", "--pet", id});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitChild(pid, 300), 0);

  auto name = nlohmann::json::parse(std::ifstream(resources / "pets" / id / "pet.json"))["name"].get<std::string>();
  std::ifstream log(home.path / "data" / "Nestkin" / "desktop.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("shot 10 moods of " + name + "\n"), std::string::npos) << text;

  const fs::path shots = home.path / "data" / "Nestkin" / "shots" / id;
  const char* files[] = {"01-hello", "02-idle", "03-listen", "04-think", "05-search",
                         "06-walk",  "07-fetch", "08-talk",  "09-done",  "10-sleep"};
  std::vector<Picture> pictures;
  for (const char* f : files) {
    auto p = readPng(shots / (std::string(f) + ".png"));
    ASSERT_TRUE(p) << f;
    EXPECT_EQ(p->width, 360) << f;
    EXPECT_EQ(p->height, 270) << f;
    EXPECT_GT(covered(*p), 0.05) << f;
    pictures.push_back(*p);
  }
  for (std::size_t i = 0; i < pictures.size(); ++i)
    for (std::size_t j = i + 1; j < pictures.size(); ++j)
      EXPECT_GT(difference(pictures[i], pictures[j]), 0.01) << files[i] << " and " << files[j] << " look alike";
  auto sheet = readPng(shots / "sheet.png");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->width, 1800);
  EXPECT_EQ(sheet->height, 632);
}

INSTANTIATE_TEST_SUITE_P(BuiltInPets, ShootTest, ::testing::Values("pebble", "miso", "pip"));

}  // namespace
}  // namespace nk::desk
