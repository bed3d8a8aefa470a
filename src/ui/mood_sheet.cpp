// The mood sheet: "--shoot" photographs the pet in all ten moods, saves each picture and one
// labelled contact sheet, logs and quits.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "base/files.h"
#include "app/globals.h"
#include "base/log.h"
#include "stage/host_calls.h"
#include "ui/mood_sheet.h"
#include "app/nestkin.h"

namespace nk {

namespace {

const std::array<const char*, 10> shootingOrder = {"hello", "idle",  "listen", "think", "talk",
                                                   "done",  "sleep", "search", "walk",  "fetch"};

// Seconds between starting a mood and taking its picture.
double settleSeconds(const std::string& mood) {
  static const std::map<std::string, double> waits = {
      {"hello", 1.8}, {"idle", 3.0},   {"listen", 2.0}, {"think", 2.6}, {"talk", 1.6},
      {"done", 1.3},  {"sleep", 4.5},  {"search", 3.4}, {"walk", 3.4},  {"fetch", 2.0}};
  auto it = waits.find(mood);
  return it == waits.end() ? 2.5 : it->second;
}

// 01-hello .. 10-sleep: numbered by the standard mood order, not the shooting order.
std::string pictureName(const std::string& mood) {
  auto it = std::find(moodIds.begin(), moodIds.end(), mood);
  char number[16];
  std::snprintf(number, sizeof number, "%02d", static_cast<int>(it - moodIds.begin()) + 1);
  return std::string(number) + "-" + mood;
}

// A name that can only ever be one file inside its folder.
bool plainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
         name.find("..") == std::string::npos;
}

// Standard Base64 without line breaks or other extras; nothing when the text is not that.
std::optional<std::string> decodeBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[j] = value(c);
      if (v[j] < 0) return std::nullopt;
    }
    unsigned triple = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    out.push_back(static_cast<char>((triple >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((triple >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(triple & 0xFF));
  }
  return out;
}

struct Surface {
  cairo_surface_t* s = nullptr;
  explicit Surface(cairo_surface_t* surface) : s(surface) {}
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface() {
    if (s) cairo_surface_destroy(s);
  }
  bool ok() const { return s && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
};

struct Reader {
  const std::string& bytes;
  std::size_t at = 0;
};

// The PNG as a picture, or a surface in an error state when the bytes are not one.
std::unique_ptr<Surface> decodePng(const std::string& bytes) {
  Reader reader{bytes};
  auto read = [](void* closure, unsigned char* data, unsigned int length) -> cairo_status_t {
    auto* r = static_cast<Reader*>(closure);
    if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  };
  return std::make_unique<Surface>(cairo_image_surface_create_from_png_stream(read, &reader));
}

// Draws one line of text with its box's bottom-left corner at (x, bottom), top-down coordinates.
void drawText(cairo_t* cr, const std::string& text, bool bold, double pixels, double grey, double x,
              double bottom) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  cairo_set_source_rgba(cr, grey, grey, grey, 1.0);
  cairo_move_to(cr, x, bottom - height);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

}  // namespace

MoodSheet::MoodSheet(platform::Loop& loop, MoodSheetHooks hooks) : loop_(loop), hooks_(std::move(hooks)) {}

void MoodSheet::start() {
  shots_.clear();
  position_ = 0;
  waitingForShot_ = false;
  timer_ = platform::Timer(loop_, loop_.after(1.0, [this] {
    timer_.release();
    next();
  }));
}

void MoodSheet::next() {
  if (position_ >= shootingOrder.size()) {
    finish();
    return;
  }
  std::string mood = shootingOrder[position_];
  // Roaming moods take the pet away from the middle: give it time to come back.
  double extra = position_ > 0 && roaming.count(shootingOrder[position_ - 1]) ? 3.0 : 0.0;
  ++position_;
  hooks_.show(mood);
  timer_ = platform::Timer(loop_, loop_.after(settleSeconds(mood) + extra, [this, mood] {
    timer_.release();
    waitingForShot_ = true;
    hooks_.send(host::shootCall(pictureName(mood)));
  }));
}

void MoodSheet::receive(const Json& body) {
  auto field = [&](const char* key) -> std::optional<std::string> {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  std::optional<std::string> png;
  if (auto data = field("data")) {
    if (auto comma = data->find(','); comma != std::string::npos) {
      png = decodeBase64(data->substr(comma + 1));
      if (png && !decodePng(*png)->ok()) png.reset();
    }
  }
  const Pet* pet = hooks_.pet();
  if (png && pet) {
    std::string name = field("name").value_or("shot");
    // Neither the page's name nor a pet id may steer the file anywhere but its own folder.
    if (plainName(pet->id) && plainName(name)) {
      auto folder = globals().supportDir / "shots" / pet->id;
      makePrivateFolder(folder);
      writeFileAtomically(folder / (name + ".png"), *png);
    }
    std::string mood;
    std::size_t end = name.size();
    while (end > 0) {
      std::size_t start = name.rfind('-', end - 1);
      std::size_t from = start == std::string::npos ? 0 : start + 1;
      if (end > from) {
        mood = name.substr(from, end - from);
        break;
      }
      if (start == std::string::npos) break;
      end = start;
    }
    shots_.push_back(Shot{mood, std::move(*png)});
  }
  if (waitingForShot_) {
    waitingForShot_ = false;
    next();
  }
}

void MoodSheet::finish() {
  const Pet* pet = hooks_.pet();
  if (!pet) {
    hooks_.finished();
    return;
  }
  Size cell = hooks_.cell();
  const int w = static_cast<int>(cell.width), h = static_cast<int>(cell.height);
  const int row = h + 26;
  const int width = 5 * w, height = 2 * row + 40;

  Surface sheet(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  std::string png;
  if (sheet.ok()) {
    cairo_t* cr = cairo_create(sheet.s);
    cairo_set_source_rgba(cr, 0.93, 0.94, 0.95, 1.0);
    cairo_paint(cr);
    // The layout is measured from the bottom-left corner; cairo's y grows downward.
    drawText(cr, pet->name + " on Nestkin Desktop: the 10 moods", true, 15, 0.12, 12, 28);
    for (std::size_t i = 0; i < moodIds.size(); ++i) {
      const std::string& mood = moodIds[i];
      int c = static_cast<int>(i % 5), r = static_cast<int>(i / 5);
      double x = c * w;
      double top = 40 + r * row;  // the picture's top edge
      auto shot = std::find_if(shots_.begin(), shots_.end(), [&](const Shot& s) { return s.mood == mood; });
      if (shot != shots_.end()) {
        auto picture = decodePng(shot->png);
        if (picture->ok()) {
          int pw = cairo_image_surface_get_width(picture->s), ph = cairo_image_surface_get_height(picture->s);
          cairo_save(cr);
          cairo_rectangle(cr, x, top, w, h);
          cairo_clip(cr);
          cairo_translate(cr, x, top);
          if (pw > 0 && ph > 0) cairo_scale(cr, double(w) / pw, double(h) / ph);
          cairo_set_source_surface(cr, picture->s, 0, 0);
          cairo_paint(cr);
          cairo_restore(cr);
        }
      }
      drawText(cr, std::to_string(i + 1) + ". " + pet->label(mood), false, 12, 0.3, x + 10, top + h + 20);
    }
    cairo_destroy(cr);
    cairo_surface_flush(sheet.s);
    auto write = [](void* closure, const unsigned char* data, unsigned int length) -> cairo_status_t {
      static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
      return CAIRO_STATUS_SUCCESS;
    };
    if (cairo_surface_write_to_png_stream(sheet.s, write, &png) != CAIRO_STATUS_SUCCESS) png.clear();
  }
  if (!png.empty() && plainName(pet->id)) {
    auto folder = globals().supportDir / "shots" / pet->id;
    makePrivateFolder(folder);
    writeFileAtomically(folder / "sheet.png", png);
  }
  log("shot " + std::to_string(shots_.size()) + " moods of " + logValue(pet->name));
  hooks_.finished();
}

MoodSheetHooks Nestkin::moodSheetHooks() {
  return {
      [this](const std::string& mood) { behaviour.want(mood, std::nullopt, true); },
      [this](const std::string& code) { js(code); },
      [this]() -> const Pet* { return pet(); },
      [this] { return size(); },
      [this] { quit(); },
  };
}

}  // namespace nk
