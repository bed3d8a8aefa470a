/*
 * Unicode helpers, most of which decode the text into code points, work on those and encode them
 * again, so invalid bytes come out as U+FFFD. nfc instead hands the bytes to utf8proc whole, and
 * clippedText and lastCharacters find character boundaries in the bytes and copy them unchanged.
 * plainLine and graphemeCount use the same break rule, so they agree on what one character is. No
 * state outlives a call.
 */
#include "base/text.h"
#include "base/plain_line.h"

#include <cstdlib>
#include <vector>

#include <utf8proc.h>

namespace nk {

namespace {

std::vector<utf8proc_int32_t> decode(std::string_view s) {
  std::vector<utf8proc_int32_t> out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      // Each undecodable byte becomes one U+FFFD and the loop moves on by one, so it cannot stall.
      cp = 0xFFFD;
      n = 1;
    }
    out.push_back(cp);
    p += n;
    left -= n;
  }
  return out;
}

void append(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool isSpaceOrBreak(utf8proc_int32_t cp) {
  // These are control characters to Unicode, not separators, so the category test below would miss
  // them.
  if (cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == 0x85) return true;
  auto cat = utf8proc_category(cp);
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

template <typename Pred>
std::string trimBy(std::string_view text, Pred drop) {
  // If every code point is dropped, b meets e and the result is empty.
  auto cps = decode(text);
  std::size_t b = 0, e = cps.size();
  while (b < e && drop(cps[b])) ++b;
  while (e > b && drop(cps[e - 1])) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) append(out, cps[i]);
  return out;
}

}  // namespace

namespace {
// Marks that change the order or direction in which the text around them is shown.
bool reorders(utf8proc_int32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}
}  // namespace

std::string plainLine(std::string_view text, std::size_t maxCharacters) {
  std::vector<utf8proc_int32_t> kept;
  bool space = false;
  for (auto cp : decode(text)) {
    if (isSpaceOrBreak(cp)) {
      // A space is only noted here and written before the next kept character. Leading and
      // trailing spaces thus vanish and runs shrink to one: " a \t b " becomes "a b".
      space = !kept.empty();
      continue;
    }
    auto cat = utf8proc_category(cp);
    // Must come after the space test: tabs and line breaks are control characters too, and
    // dropping them here would join the words around them. The zero-width joiner is not in this
    // list, so joined emoji stay whole.
    if (cat == UTF8PROC_CATEGORY_CC || reorders(cp) || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB)) continue;
    if (space) kept.push_back(' ');
    space = false;
    kept.push_back(cp);
  }
  std::string out;
  std::size_t characters = 0;
  utf8proc_int32_t state = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // The state carries context from pair to pair, as flags and joined emoji need, so each
    // neighbouring pair must be passed in order. The limit is tested only where a new character
    // starts: with a limit of 1, "e" plus a combining accent is kept whole and a following "x" is
    // dropped.
    if (i == 0 || utf8proc_grapheme_break_stateful(kept[i - 1], kept[i], &state)) {
      if (characters == maxCharacters) break;
      ++characters;
    }
    append(out, kept[i]);
  }
  // A cut may leave a space at the end.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::size_t graphemeCount(std::string_view text) {
  auto cps = decode(text);
  if (cps.empty()) return 0;
  // The first code point opens a cluster and each break opens another, so "e" plus U+0301 counts
  // as 1.
  std::size_t count = 1;
  utf8proc_int32_t state = 0;
  for (std::size_t i = 1; i < cps.size(); ++i) {
    if (utf8proc_grapheme_break_stateful(cps[i - 1], cps[i], &state)) ++count;
  }
  return count;
}

std::string nfc(std::string_view text) {
  utf8proc_uint8_t* out = nullptr;
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                        static_cast<utf8proc_ssize_t>(text.size()), &out,
                        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (n < 0) return std::string(text);
  std::string result(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  // utf8proc_map allocates the result with malloc and leaves it to the caller to free.
  std::free(out);
  return result;
}

std::string lowercased(std::string_view text) {
  std::string out;
  for (auto cp : decode(text)) append(out, utf8proc_tolower(cp));
  return out;
}

std::string uppercased(std::string_view text) {
  // The mapping is one code point to one, so a sharp s never grows into two letters.
  std::string out;
  for (auto cp : decode(text)) append(out, utf8proc_toupper(cp));
  return out;
}

std::string capitalized(std::string_view text) {
  std::string out;
  bool wordStart = true;
  for (auto cp : decode(text)) {
    if (isSpaceOrBreak(cp)) {
      wordStart = true;
      append(out, cp);
      continue;
    }
    // Only white space starts a new word, so "o'neil-smith" becomes "O'neil-smith".
    append(out, wordStart ? utf8proc_totitle(cp) : utf8proc_tolower(cp));
    wordStart = false;
  }
  return out;
}

std::string trimmed(std::string_view text) { return trimBy(text, isSpaceOrBreak); }

std::string trimmedSpacesTabs(std::string_view text) {
  return trimBy(text, [](utf8proc_int32_t cp) { return cp == ' ' || cp == '\t'; });
}

std::string clippedText(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[at] is the first byte left out. If it continues a character, the cut moves back to that
  // character's start: "aé" is three bytes, and a limit of 2 gives "a".
  std::size_t at = maxBytes;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at);
}

std::string lastCharacters(const std::string& text, std::size_t count) {
  std::size_t at = text.size();
  std::size_t n = 0;
  while (at > 0 && n < count) {
    --at;
    // Going backwards, a character counts once its first byte is reached, so the cut never splits
    // one. A count beyond the length returns the whole text, and zero returns an empty one.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++n;
  }
  return text.substr(at);
}

}  // namespace nk
