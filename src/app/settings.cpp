#include "app/settings.h"

#include "base/files.h"

namespace nk {

namespace {
// Dates are kept as {"$date": seconds since 1970} so they stay distinct from numbers.
constexpr const char* dateKey = "$date";

// Earlier corrupt files are never overwritten, up to this many; past it the last one is.
constexpr int keptCorrupt = 20;

// Keeps an unreadable file for the user instead of silently overwriting it: "<name>.corrupt",
// then "<name>.corrupt.2" and so on.
void keepCorrupt(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path aside = file.string() + ".corrupt";
  for (int n = 2; n <= keptCorrupt && std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n)
    aside = file.string() + ".corrupt." + std::to_string(n);
  std::filesystem::rename(file, aside, ec);
}

bool isDate(const Json& v) {
  return v.is_object() && v.size() == 1 && v.contains(dateKey) && v[dateKey].is_number();
}
}  // namespace

bool Settings::usable() const {
  std::error_code ec;
  auto status = std::filesystem::status(target(), ec);
  return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

std::filesystem::path Settings::target() const { return writeTarget(file_); }

Json Settings::load() const {
  auto text = readFile(file_, maxBytes);
  if (!text) return Json::object();
  auto parsed = parseJson(*text);
  if (!parsed || !parsed->is_object()) return Json::object();
  return *parsed;
}

std::optional<Json> Settings::object(const std::string& key) const {
  Json all = load();
  auto it = all.find(key);
  if (it == all.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> Settings::string(const std::string& key) const {
  auto v = object(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> Settings::boolean(const std::string& key) const {
  auto v = object(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<double> Settings::number(const std::string& key) const {
  auto v = object(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<Date> Settings::date(const std::string& key) const {
  auto v = object(key);
  if (!v || !isDate(*v)) return std::nullopt;
  return dateFrom1970((*v)[dateKey].get<double>());
}

std::optional<std::vector<std::string>> Settings::stringList(const std::string& key) const {
  auto v = object(key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

void Settings::store(const std::string& key, const std::optional<Json>& value) {
  const std::filesystem::path file = target();
  // Something that is not a file (a folder, a device) under the settings' name is not ours to
  // replace: it is left alone, and the program runs on the defaults without saving.
  std::error_code statusError;
  auto status = std::filesystem::status(file, statusError);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return;
  auto text = readFile(file, maxBytes);
  Json all = Json::object();
  std::optional<Json> parsed = text ? parseJson(*text) : std::nullopt;
  if (parsed && parsed->is_object()) {
    all = std::move(*parsed);
  } else {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(file, ec);
    if (!ec && std::filesystem::exists(status)) keepCorrupt(file);
  }
  if (value) {
    all[key] = *value;
  } else {
    if (!all.contains(key)) return;
    all.erase(key);
  }
  makePrivateFolder(file.parent_path());
  writeFileAtomically(file, all.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

void Settings::set(const std::string& key, const std::string& value) { store(key, Json(value)); }
void Settings::set(const std::string& key, bool value) { store(key, Json(value)); }
void Settings::set(const std::string& key, double value) { store(key, Json(value)); }
void Settings::set(const std::string& key, Date value) { store(key, Json{{dateKey, secondsSince1970(value)}}); }
void Settings::set(const std::string& key, const std::vector<std::string>& value) { store(key, Json(value)); }
void Settings::remove(const std::string& key) { store(key, std::nullopt); }

}  // namespace nk
