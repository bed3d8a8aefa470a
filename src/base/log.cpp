/*
 * Keeps the log bounded by rewriting it: log reads the old text, keeps its newest lines, adds a
 * stamped one and replaces the file. The path and the clock are globals that the two setters and
 * log share under one mutex. log shortens the message itself but does not run it through logValue,
 * so a caller cleans outside text before putting it into a message.
 */
#include "base/log.h"

#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/json.h"

namespace nk {

std::string iso8601(Date d) {
  // floor, unlike a plain cast, also rounds down before 1970: half a second before the epoch
  // belongs to second -1, not 0.
  auto secs = static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(d).time_since_epoch().count());
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string boundedLogMessage(const std::string& message) {
  if (message.size() <= maxLogMessage) return message;
  static constexpr std::string_view ellipsis = "\u2026";
  // The ellipsis takes three bytes in UTF-8, so the cut starts at 997 and the result stays within
  // 1000.
  std::size_t cut = maxLogMessage - ellipsis.size();
  // Back up to the start of a UTF-8 character.
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  return message.substr(0, cut) + std::string(ellipsis);
}

std::string logValue(std::string_view text) {
  // Repairing first lets the tests below rely on whole sequences: 0xC2 and 0xE2 can then only be
  // lead bytes.
  std::string out = repairUtf8(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x20 || c == 0x7f) {
      out[i] = ' ';
    } else if (c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) <= 0x9F) {
      out.replace(i, 2, " ");  // C1 controls, NEL among them
    } else if (c == 0xE2 && i + 2 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(out[i + 2]) == 0xA8 || static_cast<unsigned char>(out[i + 2]) == 0xA9)) {
      out.replace(i, 3, " ");  // U+2028, U+2029
    }
  }
  return out;
}

namespace {
// Only the main thread logs, but a stray call from elsewhere must not tear the file.
std::mutex sinkMutex;
std::filesystem::path sinkFile;
std::function<Date()> sinkClock;
}  // namespace

void setLogFile(std::filesystem::path file) {
  std::lock_guard lock(sinkMutex);
  // An empty path turns logging off.
  sinkFile = std::move(file);
}

void setLogClock(std::function<Date()> now) {
  std::lock_guard lock(sinkMutex);
  sinkClock = std::move(now);
}

void log(const std::string& message) {
  std::lock_guard lock(sinkMutex);
  if (sinkFile.empty()) return;
  // The clock runs while the mutex is held, and the mutex is not recursive, so a clock must not
  // call log or either setter.
  Date now = sinkClock ? sinkClock()
                       : std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  const auto& path = sinkFile;
  // 301 bounded lines: anything much longer was not written by this function.
  std::string text = readFile(path, 301 * (maxLogMessage + 64)).value_or("");
  // An unreadable, oversized or non-UTF-8 file counts as empty, and the log starts afresh with
  // this line.
  if (!validUtf8(text)) text.clear();

  // These views point into text, which must stay unchanged until out is built.
  std::vector<std::string_view> pieces;
  std::string_view rest(text);
  while (!rest.empty()) {
    auto lf = rest.find('\n');
    auto piece = rest.substr(0, lf);
    if (!piece.empty()) pieces.push_back(piece);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  std::size_t first = pieces.size() > 300 ? pieces.size() - 300 : 0;
  std::string out;
  for (std::size_t i = first; i < pieces.size(); ++i) {
    out.append(pieces[i]);
    out += '\n';
  }
  out += iso8601(now);
  out += ' ';
  out += boundedLogMessage(message);
  out += '\n';
  // The result is dropped: when the write fails, this line is lost and the old file stays.
  writeFileAtomically(path, out, /*durable=*/false);
}

}  // namespace nk
