#pragma once
// The talk key from the first of several ways that works here, in order of preference.
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/talk_key.h"

namespace nk::platform::gtk {

class TalkKeyChain final : public TalkKey {
 public:
  explicit TalkKeyChain(std::vector<TalkKey*> ways) : ways_(std::move(ways)) {}
  int registerKey(std::function<void(bool pressed)> handler) override {
    int status = noTalkKeyHere;
    offered_ = false;
    for (TalkKey* way : ways_) {
      status = way->registerKey(handler);
      offered_ = offered_ || way->offered();
      if (status == 0) {
        chosen_ = way;
        return 0;
      }
    }
    if (!offered_) log("talk key: this desktop offers no way to hear a global key; the microphone button still works");
    return status;
  }
  std::string label() const override { return chosen_ ? chosen_->label() : ways_.front()->label(); }
  bool offered() const override { return offered_; }

 private:
  std::vector<TalkKey*> ways_;
  TalkKey* chosen_ = nullptr;
  bool offered_ = true;
};

}  // namespace nk::platform::gtk
