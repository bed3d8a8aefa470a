#pragma once
// The mood sheet ("--shoot"): the pet photographed in all ten moods, each picture saved and one
// labelled contact sheet made of them.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/types.h"
#include "pets/pet.h"
#include "platform/loop.h"

namespace nk {

struct Shot {
  std::string mood;
  std::string png;  // the picture's bytes
};

// What the sheet needs from the rest of the program.
struct MoodSheetHooks {
  std::function<void(const std::string&)> show;  // play this mood at once
  std::function<void(const std::string&)> send;  // a host call for the page
  std::function<const Pet*()> pet;               // the pet being photographed
  std::function<Size()> cell;                    // the size of one picture
  std::function<void()> finished;                // the sheet is written (or could not be)
};

class MoodSheet {
 public:
  MoodSheet(platform::Loop& loop, MoodSheetHooks hooks);
  MoodSheet(const MoodSheet&) = delete;
  MoodSheet& operator=(const MoodSheet&) = delete;

  // This run makes a sheet: the rest of the program keeps still for it.
  bool shooting() const { return shooting_; }
  void setShooting(bool on) { shooting_ = on; }

  // Starts (or, for a reloaded page, starts again) with the first mood a second later.
  void start();
  // The page's "shot" message: a picture as a data URL and its name.
  void receive(const Json& body);
  const std::vector<Shot>& shots() const { return shots_; }

 private:
  void next();
  void finish();

  platform::Loop& loop_;
  MoodSheetHooks hooks_;
  bool shooting_ = false;
  std::vector<Shot> shots_;
  std::size_t position_ = 0;
  bool waitingForShot_ = false;
  platform::Timer timer_;
};

}  // namespace nk
