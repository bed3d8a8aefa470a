#pragma once
// The per-user settings store: one JSON file, read on every use and rewritten atomically on
// every change. Typed reads tell an absent key from a present one of the wrong type.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"
#include "platform/types.h"

namespace nk {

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
  // False when something other than a file (a folder, say) holds the settings' name: it is left
  // alone, reads give the defaults and nothing is saved.
  bool usable() const;

 private:
  Json load() const;
  // Where writes go: the file, or what it links to.
  std::filesystem::path target() const;
  void store(const std::string& key, const std::optional<Json>& value);
  std::filesystem::path file_;
};

}  // namespace nk
