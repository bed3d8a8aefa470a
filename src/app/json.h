#pragma once
// JSON values and the two conversions every subsystem uses.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nk {

using Json = nlohmann::json;

// Parses a JSON document whose top level is an object or an array; nothing on any error
// (including invalid UTF-8). Never throws.
std::optional<Json> parseJson(std::string_view text);

// The JSON text of a value as the stage and the plugin expect it: compact, "/" written as "\/",
// integral numbers without a fraction. "null" when the value cannot be written (invalid UTF-8,
// a number that is not finite). A string becomes a valid JavaScript string literal.
std::string jsonText(const Json& value);

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string repairUtf8(std::string_view bytes);
bool validUtf8(std::string_view bytes);

}  // namespace nk
