// What the helper tells the user: cleaned replies, answers, and the link and sign-in bubbles.
#include <algorithm>

#include "base/log.h"
#include "app/nestkin.h"
#include "base/text.h"
#include "helper/replies.h"
#include "stage/host_calls.h"

namespace nk {

namespace {

// The code point at `i` (UTF-8) and its length; invalid bytes count as one byte of U+FFFD.
std::pair<char32_t, std::size_t> codePointAt(const std::string& s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (cc & 0x3F);
  }
  return {cp, n};
}

// White space as regular expressions mean \s: tab, line breaks and the Unicode space separators.
bool isSpace(char32_t cp) {
  return cp == '\t' || cp == '\n' || cp == '\f' || cp == '\r' || cp == ' ' || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Length of the white space run starting at `i`.
std::size_t spaceRun(const std::string& s, std::size_t i) {
  std::size_t start = i;
  while (i < s.size()) {
    auto [cp, n] = codePointAt(s, i);
    if (!isSpace(cp)) break;
    i += n;
  }
  return i - start;
}

// True when `i` begins a line: the start of the text or just after a line terminator.
bool lineStart(const std::string& s, std::size_t i) {
  if (i == 0) return true;
  char p = s[i - 1];
  if (p == '\n' || p == '\v' || p == '\f') return true;
  if (p == '\r') return i >= s.size() || s[i] != '\n';
  if (i >= 2 && s.compare(i - 2, 2, "\xC2\x85") == 0) return true;
  if (i >= 3 && (s.compare(i - 3, 3, "\xE2\x80\xA8") == 0 || s.compare(i - 3, 3, "\xE2\x80\xA9") == 0)) return true;
  return false;
}

// "\[([^\]]+)\]\([^)]+\)" -> "$1": a Markdown link becomes its text.
std::string unlink(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '[') {
      std::size_t close = s.find(']', i + 1);
      if (close == std::string::npos) break;
      if (close > i + 1 && close + 1 < s.size() && s[close + 1] == '(') {
        std::size_t end = s.find(')', close + 2);
        if (end != std::string::npos && end > close + 2) {
          out.append(s, i + 1, close - i - 1);
          i = end + 1;
          continue;
        }
      }
    }
    out += s[i++];
  }
  out.append(s, std::min(i, s.size()), std::string::npos);
  return out;
}

// "(\*\*|__|`)" -> "": emphasis marks and code quotes go.
std::string unmark(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "**") == 0 || s.compare(i, 2, "__") == 0) i += 2;
    else if (s[i] == '`') i += 1;
    else out += s[i++];
  }
  return out;
}

// "(?m)^\s*(#+|[-*•])\s+" -> "": heading marks and list bullets at the start of any line.
std::string unbullet(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (lineStart(s, i)) {
      std::size_t j = i + spaceRun(s, i);
      std::size_t mark = 0;
      if (j < s.size() && s[j] == '#') {
        while (j + mark < s.size() && s[j + mark] == '#') ++mark;
      } else if (j < s.size() && (s[j] == '-' || s[j] == '*')) {
        mark = 1;
      } else if (s.compare(j, 3, "\xE2\x80\xA2") == 0) {
        mark = 3;
      }
      if (mark > 0) {
        std::size_t after = spaceRun(s, j + mark);
        if (after > 0) {
          i = j + mark + after;
          continue;
        }
      }
    }
    auto [cp, n] = codePointAt(s, i);
    (void)cp;
    out.append(s, i, n);
    i += n;
  }
  return out;
}

}  // namespace

std::string cleanReply(const std::string& text) { return trimmed(unbullet(unmark(unlink(text)))); }

void Nestkin::reply(const std::string& text, bool happy) {
  std::string clean = cleanReply(text);
  long long ms = std::clamp(static_cast<long long>(graphemeCount(clean)) * 70, 7000LL, 60000LL);
  answerUntil = addSeconds(now(), static_cast<double>(ms) / 1000.0);
  wholeAnswer.shown(clean, answerUntil);
  js(host::sayCall(clean, ms));
  play(happy ? "done" : "talk", 3.4);
  if (spokenAsk || talkOutLoud()) voice.speak(clean);
}

void Nestkin::finishAnswer(const std::string& text) {
  std::vector<std::string> facts;
  std::vector<std::string> kept;
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    std::string bare = trimmedSpacesTabs(line);
    if (uppercased(bare).rfind("REMEMBER:", 0) == 0) {
      // "REMEMBER:" is plain ASCII in any letter case, so it is nine bytes of the line.
      std::string fact = trimmedSpacesTabs(std::string_view(bare).substr(9));
      if (!fact.empty()) facts.push_back(fact);
    } else {
      kept.push_back(line);
    }
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  if (!facts.empty()) remember(facts);

  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) joined += (i ? "\n" : "") + kept[i];
  std::string answer = trimmed(joined);
  std::string name = pet() ? pet()->name : std::string();
  noteRecent("You", lastAsk);
  noteRecent(name, answer.empty() ? "Done." : answer);
  if (options.ask) {
    log("helper answer: " + logValue(answer));
    commandLine.answered(answer);
  }
  reply(answer.empty() ? "Done!" : answer, true);
}

void Nestkin::needSignIn() {
  commandLine.failed(brain().name + " needs you to sign in first: run " + brain().cmd +
                     " in a terminal and sign in there");
  answerUntil = addSeconds(now(), 15.0);
  play("talk", 3.0);
  js(host::sayCall("I need you to sign me in to " + brain().name + " first.", 15000, "Show me how", "link"));
}

void Nestkin::needLink() {
  log("helper not linked: " + brain().id + " isn't installed");
  answerUntil = addSeconds(now(), 15.0);
  play("talk", 3.0);
  js(host::sayCall(
      "I can do tasks for you once I'm linked to your AI: Claude, ChatGPT or Gemini. It takes a couple of minutes.",
      15000, "Link me", "link"));
}

bool Nestkin::signInTrouble(const std::string& text) {
  static const char* phrases[] = {"not logged in",     "/login",       "invalid api key", "please log in",
                                  "codex login",       "not authenticated", "unauthorized", "401",
                                  "openai_api_key",    "gemini_api_key",    "sign in",      "login required"};
  std::string lower = lowercased(text);
  return std::any_of(std::begin(phrases), std::end(phrases),
                     [&](const char* p) { return lower.find(p) != std::string::npos; });
}

}  // namespace nk
