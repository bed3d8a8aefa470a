#pragma once
// One backend provides every platform service; it is chosen once at start-up.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/desktop.h"
#include "platform/file_watch.h"
#include "platform/link_window.h"
#include "platform/loop.h"
#include "platform/menu.h"
#include "platform/process.h"
#include "platform/screens.h"
#include "platform/speech.h"
#include "platform/talk_key.h"
#include "platform/window.h"

namespace nk::platform {

// What a backend needs to know of the program, handed over when it is made: plain values, so
// that no backend reaches up into the program.
struct BackendConfig {
  std::filesystem::path icons;        // the folder of the tray's icon
  std::filesystem::path filterStore;  // where the web engine keeps compiled content filters
  std::string helperLanguageModel;    // what people ask a helper, as a language model (ARPA text)
  // How often the program looks where the pointer is (seconds): moves over the pet reach the page
  // no more often where the window sees each one (Wayland); 0 passes each on at once.
  double pointerEvery = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Loop& loop() = 0;
  virtual Screens& screens() = 0;
  virtual StatusMenu& statusMenu() = 0;
  virtual Desktop& desktop() = 0;
  virtual Processes& processes() = 0;
  virtual SpeechOut& speechOut() = 0;
  virtual SpeechIn& speechIn() = 0;
  virtual TalkKey& talkKey() = 0;
  virtual FileWatcher& fileWatcher() = 0;
  // The pet window with its web view, not yet shown.
  virtual std::unique_ptr<PetWindow> makeWindow(Rect frame) = 0;
  // The helper settings window, built and not yet shown.
  virtual std::unique_ptr<LinkWindow> makeLinkWindow(LinkWindowSpec spec) = 0;
};


}  // namespace nk::platform
