// "nestkin --shoot" on a real desktop, for every built-in pet at the Small size: ten pictures that
// a person tells apart at a glance, each with the whole pet inside its cell, the same whatever the
// pointer does, readable over dark, light and saturated desktops; and the labelled sheet.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "page_support.h"

namespace nk::desk {
namespace {

const fs::path resources = fs::path(NESTKIN_TESTS_DIR).parent_path() / "resources";
const char* const files[] = {"01-hello", "02-idle", "03-listen", "04-think", "05-search",
                             "06-walk",  "07-fetch", "08-talk",  "09-done",  "10-sleep"};
constexpr int cellWidth = 270, cellHeight = 200;  // the Small size

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied ARGB
  int alpha(int x, int y) const { return int(pixels[std::size_t(y) * width + x] >> 24); }
  int channel(int x, int y, int shift) const { return int((pixels[std::size_t(y) * width + x] >> shift) & 255); }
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

// ---- measures ----

struct Rgb {
  double r, g, b;  // 0..1, sRGB
};

// The picture laid over a background colour, as the desktop would show it.
Rgb over(const Picture& p, int x, int y, Rgb bg) {
  double a = p.alpha(x, y) / 255.0;
  return {p.channel(x, y, 16) / 255.0 + bg.r * (1 - a), p.channel(x, y, 8) / 255.0 + bg.g * (1 - a),
          p.channel(x, y, 0) / 255.0 + bg.b * (1 - a)};
}

double luminance(Rgb c) {
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

// The contrast ratio of two colours as readability guidelines define it: 1 (none) to 21.
double contrast(Rgb a, Rgb b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The picture as a person glancing at it sees it: over a mid grey, as lightness, averaged over
// blocks of 3 by 3 pixels (fine detail and exact edges do not count).
std::vector<double> glance(const Picture& p, int& w, int& h) {
  const int b = 3;
  w = p.width / b;
  h = p.height / b;
  std::vector<double> out(std::size_t(w) * h, 0.0);
  for (int y = 0; y < h * b; ++y)
    for (int x = 0; x < w * b; ++x) out[std::size_t(y / b) * w + x / b] += luminance(over(p, x, y, {0.5, 0.5, 0.5}));
  for (auto& v : out) v /= b * b;
  return out;
}

// Structural similarity of two pictures of the same size, seen at a glance: 1 for the same
// picture, lower the more their shapes, light and contrast differ. Mean over 8 by 8 windows.
double similarity(const Picture& a, const Picture& b) {
  int w = 0, h = 0;
  auto x = glance(a, w, h), y = glance(b, w, h);
  const double c1 = 0.0001, c2 = 0.0009;  // (0.01 L)^2, (0.03 L)^2 with L = 1
  double sum = 0;
  int n = 0;
  for (int y0 = 0; y0 + 8 <= h; y0 += 4)
    for (int x0 = 0; x0 + 8 <= w; x0 += 4) {
      double mx = 0, my = 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          mx += x[std::size_t(y0 + j) * w + x0 + i];
          my += y[std::size_t(y0 + j) * w + x0 + i];
        }
      mx /= 64;
      my /= 64;
      double vx = 0, vy = 0, cxy = 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          double dx = x[std::size_t(y0 + j) * w + x0 + i] - mx, dy = y[std::size_t(y0 + j) * w + x0 + i] - my;
          vx += dx * dx;
          vy += dy * dy;
          cxy += dx * dy;
        }
      vx /= 63;
      vy /= 63;
      cxy /= 63;
      sum += ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
      ++n;
    }
  return n ? sum / n : 1;
}

// The share of the picture the pet covers (pixels that are not transparent).
double covered(const Picture& p) {
  std::size_t n = 0;
  for (auto v : p.pixels)
    if ((v >> 24) > 40) ++n;
  return p.pixels.empty() ? 0 : double(n) / p.pixels.size();
}

// Drawn pixels on the outermost rows and columns: a part of the pet cut off by its cell.
int onTheEdge(const Picture& p) {
  int n = 0;
  for (int x = 0; x < p.width; ++x) n += (p.alpha(x, 0) > 16) + (p.alpha(x, p.height - 1) > 16);
  for (int y = 1; y + 1 < p.height; ++y) n += (p.alpha(0, y) > 16) + (p.alpha(p.width - 1, y) > 16);
  return n;
}

// Along the outline of the drawing (opaque pixels next to transparent ones), the best contrast
// against the background found within 4 pixels inward (the line and the rim light inside it); returns those contrasts, one per outline pixel.
std::vector<double> outlineContrast(const Picture& p, Rgb bg) {
  std::vector<double> out;
  const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (int y = 1; y + 1 < p.height; ++y)
    for (int x = 1; x + 1 < p.width; ++x) {
      if (p.alpha(x, y) < 128) continue;
      for (const auto& d : dirs) {
        if (p.alpha(x - d[0], y - d[1]) >= 128) continue;  // the outside lies at -d
        double best = 1;
        for (int k = 0; k <= 4; ++k) {
          int xx = x + d[0] * k, yy = y + d[1] * k;
          if (xx < 0 || yy < 0 || xx >= p.width || yy >= p.height) break;
          best = std::max(best, contrast(over(p, xx, yy, bg), bg));
        }
        out.push_back(best);
        break;
      }
    }
  return out;
}

// ---- runs ----

struct Shoot {
  int exit = -1;
  std::string log;
  std::vector<Picture> pictures;  // in the order of `files`
  std::optional<Picture> sheet;
};

// One "nestkin --shoot" at the Small size with the pointer resting at `pointer` on the screen
// (1280 by 800; the pet window opens at the bottom right).
Shoot shoot(const std::string& id, std::pair<int, int> pointer) {
  Shoot out;
  TempDir home;
  Xvfb x;
  if (!x.ok()) return out;
  setenv("HOME", home.path.c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path / "cache").c_str(), 1);
  setenv("NESTKIN_RESOURCES", resources.c_str(), 1);
  fs::create_directories(home.path / "config" / "Nestkin");
  std::ofstream(home.path / "config" / "Nestkin" / "settings.json") << R"({"size":"Small"})";
  run({"xdotool", "mousemove", std::to_string(pointer.first), std::to_string(pointer.second)});
  pid_t pid = spawnArgs({NESTKIN_BINARY, "--shoot", "--pet", id});
  if (pid <= 0) return out;
  out.exit = waitChild(pid, 300);
  std::ifstream log(home.path / "data" / "Nestkin" / "desktop.log");
  out.log.assign(std::istreambuf_iterator<char>(log), {});
  const fs::path shots = home.path / "data" / "Nestkin" / "shots" / id;
  for (const char* f : files) {
    auto p = readPng(shots / (std::string(f) + ".png"));
    if (!p) return out;
    out.pictures.push_back(*p);
  }
  out.sheet = readPng(shots / "sheet.png");
  return out;
}

// Over a black terminal, a white page and saturated wallpapers, the pet's outline stays visible.
void outlineStandsOut(const Shoot& s) {
  struct Background {
    const char* name;
    Rgb colour;
  } backgrounds[] = {
      {"black", {0, 0, 0}},          {"white", {1, 1, 1}},       {"red", {0.85, 0.08, 0.08}},
      {"orange", {1, 0.55, 0.05}},   {"blue", {0.1, 0.25, 0.9}}, {"green", {0.1, 0.7, 0.2}},
  };
  for (const char* mood : {"02-idle", "10-sleep"}) {
    std::size_t i = std::find_if(std::begin(files), std::end(files), [&](const char* f) { return std::string(f) == mood; }) -
                    std::begin(files);
    for (const auto& bg : backgrounds) {
      auto c = outlineContrast(s.pictures[i], bg.colour);
      ASSERT_GT(c.size(), 200u) << mood;
      std::sort(c.begin(), c.end());
      // Most of the outline stands out clearly, and three quarters of it at least plainly. (The
      // pet's own colour may match the background in places: an orange cat's back on orange.)
      double quarter = c[c.size() / 4], median = c[c.size() / 2];
      EXPECT_GT(quarter, 1.8) << mood << " over " << bg.name << ": weakest quarter of the outline";
      EXPECT_GT(median, 2.4) << mood << " over " << bg.name << ": median of the outline";
    }
  }
}

class ShootTest : public ::testing::TestWithParam<std::string> {};

// The pointer rests above the pet window, where a pet following it would roll its eyes up.
const std::pair<int, int> pointerAbove{1120, 420}, pointerAside{560, 790};

TEST_P(ShootTest, ShootsTenDistinctWholeReadableMoodsAndTheSheet) {
  const std::string id = GetParam();
  const Shoot s = shoot(id, pointerAbove);
  EXPECT_EQ(s.exit, 0);
  auto name = nlohmann::json::parse(std::ifstream(resources / "pets" / id / "pet.json"))["name"].get<std::string>();
  EXPECT_NE(s.log.find("shot 10 moods of " + name + "\n"), std::string::npos) << s.log;
  ASSERT_EQ(s.pictures.size(), 10u) << s.log;
  for (std::size_t i = 0; i < s.pictures.size(); ++i) {
    const Picture& p = s.pictures[i];
    EXPECT_EQ(p.width, cellWidth) << files[i];
    EXPECT_EQ(p.height, cellHeight) << files[i];
    EXPECT_GT(covered(p), 0.05) << files[i];
    EXPECT_EQ(onTheEdge(p), 0) << files[i] << " is cut off by its cell";
  }
  // Two moods whose pictures are nearly the same shapes in the same places read as one mood.
  for (std::size_t i = 0; i < s.pictures.size(); ++i)
    for (std::size_t j = i + 1; j < s.pictures.size(); ++j) {
      EXPECT_LT(similarity(s.pictures[i], s.pictures[j]), 0.9) << files[i] << " and " << files[j] << " look alike";
    }
  ASSERT_TRUE(s.sheet);
  EXPECT_EQ(s.sheet->width, 5 * cellWidth);
  EXPECT_EQ(s.sheet->height, 2 * (cellHeight + 26) + 40);
  outlineStandsOut(s);
}

INSTANTIATE_TEST_SUITE_P(BuiltInPets, ShootTest, ::testing::Values("pebble", "miso", "pip"));

// A mood sheet photographs each mood with the gaze straight ahead, wherever the pointer rests.
TEST(ShootPointerTest, PicturesAreTheSameWhereverThePointerRests) {
  const Shoot above = shoot("pebble", pointerAbove);
  const Shoot aside = shoot("pebble", pointerAside);
  ASSERT_EQ(above.pictures.size(), 10u) << above.log;
  ASSERT_EQ(aside.pictures.size(), 10u) << aside.log;
  for (std::size_t i = 0; i < 10; ++i) {
    const Picture &a = above.pictures[i], &b = aside.pictures[i];
    ASSERT_EQ(a.pixels.size(), b.pixels.size()) << files[i];
    std::size_t differ = 0;
    for (std::size_t k = 0; k < a.pixels.size(); ++k)
      for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a.pixels[k] >> shift) & 255) - int((b.pixels[k] >> shift) & 255)) > 24) {
          ++differ;
          break;
        }
    EXPECT_LT(double(differ) / a.pixels.size(), 0.002) << files[i] << " follows the pointer";
    EXPECT_GT(similarity(a, b), 0.99) << files[i];
  }
}

}  // namespace
}  // namespace nk::desk
