#include "platform/stage_serving.h"

#include <algorithm>
#include <cctype>

namespace nk::platform {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::string petScriptAddress(std::size_t index) { return "pet/" + std::to_string(index) + ".js"; }

std::string petFrameHtml(std::size_t count) {
  std::string html =
      "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<style>html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; "
      "background: transparent; }</style>\n</head>\n<body>\n";
  for (std::size_t i = 0; i < count; ++i) html += "<script src=\"" + std::to_string(i) + ".js\"></script>\n";
  return html + "</body>\n</html>\n";
}

std::string declaredPolicy(const std::string& html) {
  const std::string text = lower(html);
  for (std::size_t at = text.find("<meta"); at != std::string::npos; at = text.find("<meta", at + 5)) {
    std::size_t end = text.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = text.substr(at, end - at);
    if (tag.find("http-equiv=\"content-security-policy\"") == std::string::npos) continue;
    std::size_t open = tag.find("content=\"");
    if (open == std::string::npos) continue;
    open += 9;
    std::size_t close = tag.find('"', open);
    if (close == std::string::npos) continue;
    // As written: a hash is case-sensitive.
    return html.substr(at + open, close - open);
  }
  return {};
}

}  // namespace nk::platform
