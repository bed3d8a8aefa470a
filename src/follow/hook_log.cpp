// The hook log reader: the agents' hooks append one JSON line per event to mood.log; the pet
// reads the new complete lines by offset and never writes the file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "follow/hook_log.h"

namespace nk {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;

// Opens the hook log for reading. Only a regular file counts: a FIFO or device under that name
// must not block the main thread or feed it endless bytes.
int openHookLog(const std::filesystem::path& file) { return openRegularFile(file); }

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

HookLog::HookLog(platform::Backend& platform, std::filesystem::path file, HookLogHooks hooks)
    : loop_(platform.loop()), file_(std::move(file)), hooks_(std::move(hooks)), watch_(platform, [this] { check(); }) {}

bool HookLog::read(const std::function<void(std::string_view)>& each, HookBudget budget) {
  int fd = openHookLog(file_);
  if (fd < 0) return false;
  std::uint64_t size = fileSize(fd);
  if (size < offset_) {
    // Truncated or replaced by a shorter file: start again from its beginning.
    offset_ = 0;
    skipping_ = false;
    if (size == 0) {
      ::close(fd);
      return false;
    }
  } else if (offset_ >= size) {
    ::close(fd);
    return false;
  }

  std::string buf(chunkSize, '\0');
  std::string pending;  // the start of a line that began in an earlier chunk
  std::uint64_t pos = offset_;
  const std::uint64_t startOffset = offset_;
  const std::uint64_t byteLimit = startOffset + budget.bytes;
  std::size_t lines = 0;
  while (pos < size) {
    // Only once something was consumed: a long line still in the making must be read whole.
    if (pos >= byteLimit && offset_ > startOffset) {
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
      if (skipping_) {
        skipping_ = false;  // the over-long line ends here, unread
      } else if (pending.empty()) {
        each(piece);
      } else {
        pending.append(piece);
        each(pending);
        pending.clear();
      }
      start = lf + 1;
      offset_ = chunkAt + start;
      if (++lines >= budget.lines) {
        ::close(fd);
        return true;
      }
    }
    if (skipping_) {
      offset_ = pos;
      continue;
    }
    if (pending.size() + (n - start) > maxHookLine) {
      // A line this long is no hook event; drop it as it comes instead of holding it.
      skipping_ = true;
      pending.clear();
      pending.shrink_to_fit();
      offset_ = pos;
    } else {
      pending.append(buf.data() + start, n - start);
    }
  }
  // An unfinished last line stays unread until its LF arrives.
  ::close(fd);
  return false;
}

std::vector<Json> HookLog::readAll() {
  std::vector<Json> out;
  while (read([&](std::string_view line) {
    if (auto value = hookObject(line)) out.push_back(std::move(*value));
  })) {
  }
  return out;
}

std::optional<Json> HookLog::start() {
  // Watched before the backlog is read, so that nothing written in between goes unseen.
  watch_.start(file_);
  int fd = openHookLog(file_);
  if (fd < 0) return std::nullopt;
  std::uint64_t size = fileSize(fd);
  std::optional<Json> last;
  if (auto lf = lastLf(fd, size)) {
    offset_ = *lf + 1;
    skipping_ = false;
    if (!hooks_.paused()) {
      linesBackward(fd, *lf, [&](std::string_view line) {
        last = hookObject(line);
        return last.has_value();
      });
    }
  }
  ::close(fd);
  return last;
}

void HookLog::check() {
  if (hooks_.paused()) return;
  // Lines are consumed whether or not they are acted on, so they are never replayed later.
  // The conditions are only looked at when something arrived: most checks find nothing.
  std::optional<bool> act;
  bool more = read([&](std::string_view line) {
    if (!act) act = hooks_.wanted();
    if (!*act) return;
    if (auto value = hookObject(line)) hooks_.event(*value);
  });
  if (more && !catchingUp_) {
    catchingUp_ = true;
    loop_.post([this, alive = std::weak_ptr(alive_)] {
      if (!alive.lock()) return;
      catchingUp_ = false;
      check();
    });
  }
}

}  // namespace nk
