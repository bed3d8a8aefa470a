#pragma once
// Unicode text helpers (utf8proc underneath): grapheme counts, normalisation, case, trimming.
#include <string>
#include <string_view>

namespace nk {

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// Canonical composition (NFC); the input unchanged when it is not valid UTF-8.
std::string nfc(std::string_view text);
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// First letter of each word upper-case, the rest lower-case ("sleep" -> "Sleep").
std::string capitalized(std::string_view text);
// Trims white space and line breaks (Unicode) from both ends.
std::string trimmed(std::string_view text);
// Trims only spaces and tabs from both ends.
std::string trimmedSpacesTabs(std::string_view text);
// At most the first `maxBytes` bytes of a text, cut between characters (code points).
std::string clippedText(const std::string& text, std::size_t maxBytes);
// The last `count` characters (code points) of a text.
std::string lastCharacters(const std::string& text, std::size_t count);

}  // namespace nk
