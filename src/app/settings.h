#pragma once
// The per-user settings store: one JSON file, read on every use and rewritten atomically on
// every change. Typed reads tell an absent key from a present one of the wrong type.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "base/types.h"

namespace nk {

// A stored setting: its key in the file, the type it is read as, and its value when absent (or of
// another type). Every setting the program keeps is one of these, in namespace `key` below.
template <class T>
struct Key {
  const char* name;
  T fallback;
};
// A stored setting whose absence is a fact of its own: reads give nothing then.
template <class T>
struct MaybeKey {
  const char* name;
};

class Settings {
 public:
  Settings() = default;
  explicit Settings(std::filesystem::path file) : file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }
  // A settings file longer than this is unreadable (real ones are a few hundred bytes).
  static constexpr std::size_t maxBytes = 4u << 20;

  // The stored value as written, or nothing when absent (or the file is unreadable or corrupt).
  std::optional<Json> object(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  std::optional<double> number(const std::string& key) const;
  std::optional<Date> date(const std::string& key) const;
  // Only a list whose every element is a string.
  std::optional<std::vector<std::string>> stringList(const std::string& key) const;

  void set(const std::string& key, const std::string& value);
  void set(const std::string& key, const char* value) { set(key, std::string(value)); }
  void set(const std::string& key, bool value);
  void set(const std::string& key, double value);
  void set(const std::string& key, Date value);
  void set(const std::string& key, const std::vector<std::string>& value);
  void remove(const std::string& key);

  // Typed reads and writes of the program's settings (namespace `key`).
  template <class T>
  T get(const Key<T>& k) const {
    return read<T>(k.name).value_or(k.fallback);
  }
  template <class T>
  std::optional<T> get(const MaybeKey<T>& k) const {
    return read<T>(k.name);
  }
  template <class T>
  void set(const Key<T>& k, const std::type_identity_t<T>& value) {
    set(k.name, value);
  }
  template <class T>
  void set(const MaybeKey<T>& k, const std::type_identity_t<T>& value) {
    set(k.name, value);
  }
  template <class T>
  void remove(const MaybeKey<T>& k) {
    remove(std::string(k.name));
  }
  // False when something other than a file (a folder, say) holds the settings' name: it is left
  // alone, reads give the defaults and nothing is saved.
  bool usable() const;

 private:
  template <class T>
  std::optional<T> read(const std::string& key) const {
    if constexpr (std::is_same_v<T, bool>) return boolean(key);
    else if constexpr (std::is_same_v<T, std::string>) return string(key);
    else if constexpr (std::is_same_v<T, double>) return number(key);
    else if constexpr (std::is_same_v<T, Date>) return date(key);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return stringList(key);
    else static_assert(sizeof(T) == 0, "a setting is a bool, a text, a number, a date or a list of texts");
  }
  Json load() const;
  // Where writes go: the file, or what it links to.
  std::filesystem::path target() const;
  void store(const std::string& key, const std::optional<Json>& value);
  std::filesystem::path file_;
};

// The settings the program keeps. The file's format is these names and values as they have always
// been written.
namespace key {
inline const Key<bool> reactToClaude{"reactToClaude", true};  // follow Claude Code's hooks
inline const Key<bool> canEdit{"canEdit", true};              // the helper may change files
inline const Key<bool> canRun{"canRun", false};               // the helper may run commands
inline const Key<bool> talkOutLoud{"talkOutLoud", false};     // answers are spoken
inline const Key<bool> handsFree{"handsFree", false};         // heard questions are sent by themselves
inline const Key<bool> hidden{"hidden", false};               // the pet was hidden from the menu
inline const Key<bool> hideDuringFullScreen{"hideDuringFullScreen", true};
inline const Key<bool> tipShown{"tipShown", false};  // the welcome tip was shown once
inline const Key<std::string> size{"size", "Medium"};  // the window's size by name
inline const MaybeKey<std::string> pet{"pet"};          // the pet chosen last, by id
inline const MaybeKey<std::string> origin{"origin"};    // the window's place, as pointText writes it
inline const MaybeKey<std::string> brain{"brain"};      // the agent chosen, by id
// The helper's last conversation, to go on with: its id, when it was last used and in which folder.
inline const MaybeKey<std::string> session{"session"};
inline const MaybeKey<Date> sessionAt{"sessionAt"};
inline const MaybeKey<std::string> sessionFolder{"sessionFolder"};
inline const MaybeKey<std::vector<std::string>> folders{"folders"};  // the helper's work folders
inline const MaybeKey<std::string> workFolder{"workFolder"};  // the one folder earlier versions kept
}  // namespace key

}  // namespace nk
