/*
 * Turns outside text into Json values and Json values back into compact text. parseJson measures
 * size and nesting with withinJsonDepth before the recursive parser sees the text. In the other
 * direction jsonText walks the value through write, which passes strings to writeString and
 * floating-point numbers to writeNumber. A false from any of them travels straight up, and
 * jsonText then throws the partial text away. The UTF-8 helpers step through the bytes one code
 * point at a time.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>

#include <utf8proc.h>

namespace nk {

bool withinJsonDepth(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      // A backslash covers just the next character: after \" the string is still open, after \\"
      // it is closed.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With maxDepth 2, [["]"]] passes, since the quoted bracket is ignored, while [[[ stops at
      // the third bracket.
      if (++depth > maxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::optional<Json> parseJson(std::string_view text, JsonLimits limits) {
  if (text.size() > limits.maxBytes || !withinJsonDepth(text, limits.maxDepth)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error comes back as a discarded value. A bare scalar such as 42
  // parses but is refused here.
  if (value.is_discarded() || !(value.is_object() || value.is_array())) return std::nullopt;
  return value;
}

bool validUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(bytes.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

std::string repairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(bytes.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      // Skips one byte per replacement, so a valid character right after a bad byte survives. A
      // three-byte character cut to E2 80 therefore gives two U+FFFD.
      out += "\xEF\xBF\xBD";
      ++p;
      --left;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    p += n;
    left -= n;
  }
  return out;
}

namespace {

bool writeString(const std::string& s, std::string& out) {
  if (!validUtf8(s)) return false;
  out += '"';
  // The bytes must be unsigned: as signed char, the bytes of non-ASCII characters would be
  // negative and fall under the 0x20 test below.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return true;
}

bool writeNumber(double d, std::string& out) {
  if (!std::isfinite(d)) return false;
  // Below 1e15 a double holds whole numbers exactly and the cast cannot overflow, so 3.0 is
  // written as 3.
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    out += std::to_string(static_cast<long long>(d));
    return true;
  }
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double,
  // whatever the locale: 0.1 stays 0.1.
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, res.ptr);
  return true;
}

bool write(const Json& v, std::string& out) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; return true;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return true;
    case Json::value_t::string: return writeString(v.get_ref<const std::string&>(), out);
    case Json::value_t::number_integer: out += std::to_string(v.get<long long>()); return true;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<unsigned long long>()); return true;
    case Json::value_t::number_float: return writeNumber(v.get<double>(), out);
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (!write(e, out)) return false;
      }
      out += ']';
      return true;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      // nlohmann::json keeps its keys sorted by default, so equal objects give equal text whatever
      // the insertion order.
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (!writeString(it.key(), out)) return false;
        out += ':';
        if (!write(it.value(), out)) return false;
      }
      out += '}';
      return true;
    }
    // Binary and discarded values have no JSON form.
    default: return false;
  }
}

}  // namespace

std::string jsonText(const Json& value) {
  std::string out;
  // One bad value anywhere spoils the whole: an array holding a single NaN comes out as null, not
  // as an array with a gap.
  if (!write(value, out)) return "null";
  return out;
}

}  // namespace nk
