#pragma once
// JSON values and the two conversions every subsystem uses.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nk {

using Json = nlohmann::json;

// How much outside JSON may ask of the parser, which recurses once per nesting level.
struct JsonLimits {
  std::size_t maxBytes = 16u << 20;
  std::size_t maxDepth = 256;
};

// Parses a JSON document whose top level is an object or an array; nothing on any error
// (including invalid UTF-8, a text longer or nested deeper than the limits). Never throws.
// Every JSON that comes from outside the program goes through here.
std::optional<Json> parseJson(std::string_view text, JsonLimits limits = {});

// True when no bracket in `text` opens deeper than `maxDepth` (brackets inside strings do not
// count). Linear and without recursion, so it is safe on any input.
bool withinJsonDepth(std::string_view text, std::size_t maxDepth);

// The JSON text of a value as the stage and the plugin expect it: compact, "/" written as "\/",
// integral numbers without a fraction. "null" when the value cannot be written (invalid UTF-8,
// a number that is not finite). A string becomes a valid JavaScript string literal.
std::string jsonText(const Json& value);

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string repairUtf8(std::string_view bytes);
bool validUtf8(std::string_view bytes);

}  // namespace nk
