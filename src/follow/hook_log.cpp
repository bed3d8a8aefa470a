// The hook log reader: Claude Code's plugin appends one JSON line per hook event to mood.log;
// the pet reads the new complete lines four times a second, by offset, and never writes the file.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "app/globals.h"
#include "app/nestkin.h"
#include "follow/hook_log.h"

namespace nk {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;

// Opens the hook log for reading. Only a regular file counts: a FIFO or device under that name
// must not block the main thread or feed it endless bytes.
int openHookLog() { return openRegularFile(globals().moodLog); }

// Reads up to `n` bytes at `at`; the count read (0 at the end or on an error).
std::size_t readAt(int fd, char* buf, std::size_t n, std::uint64_t at) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

std::uint64_t fileSize(int fd) {
  off_t end = ::lseek(fd, 0, SEEK_END);
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// Hands each line of fd[0, end) to `each`, last line first, until `each` returns true. Lines
// longer than the limit are passed over without being held.
void linesBackward(int fd, std::uint64_t end, const std::function<bool(std::string_view)>& each) {
  std::string buf(chunkSize, '\0');
  std::string carry;  // the tail of the line being gathered, in file order
  bool tooLong = false;
  std::uint64_t pos = end;
  while (pos > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, pos));
    pos -= n;
    if (readAt(fd, buf.data(), n, pos) != n) return;
    std::size_t upTo = n;
    for (;;) {
      const void* hit = upTo ? ::memrchr(buf.data(), '\n', upTo) : nullptr;
      std::size_t from = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buf.data()) + 1 : 0;
      std::size_t piece = upTo - from;
      if (!tooLong) {
        if (carry.size() + piece > maxHookLine) {
          tooLong = true;
          carry.clear();
        } else {
          carry.insert(0, buf.data() + from, piece);
        }
      }
      if (!hit) break;
      if (!tooLong && each(carry)) return;
      carry.clear();
      tooLong = false;
      upTo = from - 1;
    }
  }
  if (!tooLong) each(carry);
}

// The byte offset of the last LF in fd[0, end), or nothing.
std::optional<std::uint64_t> lastLf(int fd, std::uint64_t end) {
  std::string buf(chunkSize, '\0');
  std::uint64_t pos = end;
  while (pos > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, pos));
    pos -= n;
    if (readAt(fd, buf.data(), n, pos) != n) return std::nullopt;
    if (const void* hit = ::memrchr(buf.data(), '\n', n))
      return pos + static_cast<std::uint64_t>(static_cast<const char*>(hit) - buf.data());
  }
  return std::nullopt;
}

}  // namespace

std::optional<Json> hookObject(std::string_view line) {
  if (line.empty()) return std::nullopt;
  auto value = parseJson(repairUtf8(line));
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

bool readHookBytes(Nestkin& app, const std::function<void(std::string_view)>& each, HookBudget budget) {
  int fd = openHookLog();
  if (fd < 0) return false;
  std::uint64_t size = fileSize(fd);
  if (size < app.logOffset) {
    // Truncated or replaced by a shorter file: start again from its beginning.
    app.logOffset = 0;
    app.logSkipping = false;
    if (size == 0) {
      ::close(fd);
      return false;
    }
  } else if (app.logOffset >= size) {
    ::close(fd);
    return false;
  }

  std::string buf(chunkSize, '\0');
  std::string pending;  // the start of a line that began in an earlier chunk
  std::uint64_t pos = app.logOffset;
  const std::uint64_t startOffset = app.logOffset;
  const std::uint64_t byteLimit = startOffset + budget.bytes;
  std::size_t lines = 0;
  while (pos < size) {
    // Only once something was consumed: a long line still in the making must be read whole.
    if (pos >= byteLimit && app.logOffset > startOffset) {
      ::close(fd);
      return true;
    }
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, size - pos));
    std::size_t n = readAt(fd, buf.data(), want, pos);
    if (n == 0) break;
    std::uint64_t chunkAt = pos;
    pos += n;
    std::size_t start = 0;
    while (const void* hit = std::memchr(buf.data() + start, '\n', n - start)) {
      std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(hit) - buf.data());
      std::string_view piece(buf.data() + start, lf - start);
      if (app.logSkipping) {
        app.logSkipping = false;  // the over-long line ends here, unread
      } else if (pending.empty()) {
        each(piece);
      } else {
        pending.append(piece);
        each(pending);
        pending.clear();
      }
      start = lf + 1;
      app.logOffset = chunkAt + start;
      if (++lines >= budget.lines) {
        ::close(fd);
        return true;
      }
    }
    if (app.logSkipping) {
      app.logOffset = pos;
      continue;
    }
    if (pending.size() + (n - start) > maxHookLine) {
      // A line this long is no hook event; drop it as it comes instead of holding it.
      app.logSkipping = true;
      pending.clear();
      pending.shrink_to_fit();
      app.logOffset = pos;
    } else {
      pending.append(buf.data() + start, n - start);
    }
  }
  // An unfinished last line stays unread until its LF arrives.
  ::close(fd);
  return false;
}

std::vector<Json> Nestkin::readHookLines() {
  std::vector<Json> out;
  while (readHookBytes(*this, [&](std::string_view line) {
    if (auto value = hookObject(line)) out.push_back(std::move(*value));
  })) {
  }
  return out;
}

void Nestkin::startHookLog() {
  // The backlog is consumed without being read line by line: only its last event can matter,
  // and the file may have grown for months.
  int fd = openHookLog();
  if (fd < 0) return;
  std::uint64_t size = fileSize(fd);
  std::optional<Json> last;
  if (auto lf = lastLf(fd, size)) {
    logOffset = *lf + 1;
    logSkipping = false;
    if (!moodSheet.shooting()) {
      linesBackward(fd, *lf, [&](std::string_view line) {
        last = hookObject(line);
        return last.has_value();
      });
    }
  }
  ::close(fd);
  if (!last) return;
  auto at = last->find("at");
  if (at == last->end() || !at->is_number()) return;
  double age = secondsSince1970(now()) - at->get<double>();
  if (!(std::fabs(age) < quietLimit)) return;
  auto mood = last->find("mood");
  if (mood != last->end() && mood->is_string() && mood->get_ref<const std::string&>() == "sleep") return;
  hook(*last);
}

void Nestkin::checkHook() {
  if (moodSheet.shooting()) return;
  // Lines are consumed whether or not they are acted on, so they are never replayed later.
  // The conditions are only looked at when something arrived: most checks find nothing.
  std::optional<bool> act;
  bool more = readHookBytes(*this, [&](std::string_view line) {
    if (!act) act = reactToClaude() && !helper.asking() && now() > hookQuietUntil;
    if (!*act) return;
    if (auto value = hookObject(line)) hook(*value);
  });
  // A flood is read a slice per turn of the main loop, at once but after whatever else waits
  // (a quit, a redraw), instead of all in one go.
  if (more && !hookCatchingUp) {
    hookCatchingUp = true;
    loop().post([self = weak()] {
      if (auto s = self.lock()) {
        s->hookCatchingUp = false;
        s->checkHook();
      }
    });
  }
}

}  // namespace nk
