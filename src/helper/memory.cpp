// What the helper remembers about the user, the conversation of the last hours, the persona and
// the folders it works in.
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale.h>

#include "base/files.h"
#include "app/globals.h"
#include "base/log.h"
#include "app/nestkin.h"
#include "base/text.h"
#include "helper/pet_name.h"

namespace nk {

namespace fs = std::filesystem;

namespace {

constexpr const char* memoryHeader =
    "# What your pet remembers about you\n# Edit or delete lines freely. Your pet reads this before every task.\n\n";
constexpr std::size_t factLimit = 80;
constexpr std::size_t recentLimit = 24;
constexpr double recentFresh = 10800.0;
// What the agents get is bounded whatever the files hold, so that no text (a long fact, a long
// answer, a long name) can make every later task fail: each fact and each conversation line
// when stored, and the facts, the conversation and the name when the persona is made.
constexpr std::size_t maxFactBytes = 1000;
constexpr std::size_t maxRecentLineBytes = 2000;
constexpr std::size_t maxFactsBytes = 24000;
constexpr std::size_t maxConversationBytes = 24000;
constexpr std::size_t maxNameBytes = 120;

std::string clippedWithMark(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  return clippedText(text, maxBytes - 3) + "\u2026";
}

// Text A and text B of the persona.
constexpr const char* personaA =
    ", the user's pet. You live on their Linux desktop as a little 3D cartoon, and you're also their helper. They "
    "ask you things by typing or talking to you.\n"
    "Reply in one to three short sentences of plain text: no markdown, lists, headings, code, links or emoji. Your "
    "reply is shown in a small speech bubble and may be read out loud. Be warm and a little playful, like a good pet "
    "who is also very capable.\n"
    "When they ask you to do something, do it with your tools, then say in a sentence what you did. You work in "
    "their folders: ";
constexpr const char* personaB =
    ". Read, make and change files only there, never in hidden folders like .ssh or in ~/.config. If something you "
    "need isn't allowed, say what you couldn't do and that they can allow more in Helper settings (the paw in the "
    "tray).\n"
    "If the result is long (a draft, a list, a plan), put it in a file in their folder and tell them the file's "
    "name.\n"
    "Never delete files, send email or messages, post anything, sign up for anything, buy anything or spend money "
    "unless they clearly said yes to that exact thing: say what you would do and ask first.\n"
    "If they tell you something worth remembering next time (their name, the people and pets in their life, how "
    "they like things done), add one last line per fact: REMEMBER: <the fact>";

std::vector<std::string> nonEmptyLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string::npos ? text.size() : lf;
    if (end > start) out.push_back(text.substr(start, end - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return out;
}

// The user's time locale name, as the C library would pick it.
std::string timeLocale() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return "C";
}

// A long date with a short time in the user's locale: "Monday, March 2, 2026 at 12:30 PM".
std::string longDate(Date when) {
  std::time_t t = static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  std::string name = timeLocale();
  bool american = name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0 || name.rfind("en_US", 0) == 0;
  if (!american) {
    if (locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), nullptr)) {
      std::size_t n = strftime_l(buf, sizeof buf, "%A %x, %H:%M", &tm, loc);
      freelocale(loc);
      if (n > 0) return std::string(buf, n);
    }
  }
  static const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  std::snprintf(buf, sizeof buf, "%s, %s %d, %d at %d:%02d %s", days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday,
                tm.tm_year + 1900, hour, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
  return buf;
}

}  // namespace

std::vector<std::string> Nestkin::memories() const {
  std::vector<std::string> out;
  for (auto& line : nonEmptyLines(readFile(memoryFile).value_or(""))) {
    if (line.rfind("- ", 0) == 0) out.push_back(line);
  }
  return out;
}

void Nestkin::remember(const std::vector<std::string>& facts) {
  auto lines = memories();
  for (const auto& given : facts) {
    std::string fact = given;
    if (fact.size() > maxFactBytes) {
      fact = clippedWithMark(fact, maxFactBytes);
      log("fact trimmed to " + std::to_string(maxFactBytes) + " bytes");
    }
    std::string line = "- " + fact;
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  }
  if (lines.size() > factLimit) lines.erase(lines.begin(), lines.end() - factLimit);
  std::string text = memoryHeader;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  text += "\n";
  const fs::path target = writeTarget(memoryFile);
  makePrivateFolder(target.parent_path());
  writeFileAtomically(target, text);
  log("remembered " + std::to_string(facts.size()) + " thing(s)");
}

void Nestkin::noteRecent(const std::string& who, const std::string& text) {
  auto lines = nonEmptyLines(readFile(recentFile).value_or(""));
  std::string flat = clippedWithMark(text, maxRecentLineBytes);
  if (flat.size() < text.size()) log("conversation line trimmed to " + std::to_string(maxRecentLineBytes) + " bytes");
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  lines.push_back(clippedWithMark(who, maxNameBytes) + ": " + flat);
  if (lines.size() > recentLimit) lines.erase(lines.begin(), lines.end() - recentLimit);
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  const fs::path target = writeTarget(recentFile);
  makePrivateFolder(target.parent_path());
  writeFileAtomically(target, out);
}

std::string Nestkin::recentText() const {
  auto at = mtime(recentFile);
  if (!at) return {};
  if (secondsBetween(*at, now()) < recentFresh) return readFile(recentFile).value_or("");
  return {};
}

void Nestkin::openMemories() {
  std::error_code ec;
  if (!fs::exists(memoryFile, ec)) remember({});
  openOrTell(memoryFile, "my memory file");
}

std::string Nestkin::persona(bool recent) const {
  std::string name = pet() ? pet()->name : std::string();
  if (name.size() > maxNameBytes) {
    name = clippedWithMark(name, maxNameBytes);
    log("persona: pet name trimmed to " + std::to_string(maxNameBytes) + " bytes");
  }
  std::string text = "You are " + petNameForAgent(name) + personaA;
  auto list = folders();
  for (std::size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + list[i].string();
  text += personaB;
  auto facts = memories();
  if (!facts.empty()) {
    // The newest facts that fit, each one bounded (the file may have been edited by hand).
    std::size_t total = 0;
    std::size_t first = facts.size();
    while (first > 0) {
      std::string line = clippedWithMark(facts[first - 1], maxFactBytes + 2);
      if (total + line.size() + 1 > maxFactsBytes) break;
      total += line.size() + 1;
      facts[--first] = std::move(line);
    }
    if (first > 0) log("persona: kept the newest " + std::to_string(facts.size() - first) + " of " +
                       std::to_string(facts.size()) + " remembered facts");
    text += "\n\nWhat you remember about them:\n";
    for (std::size_t i = first; i < facts.size(); ++i) text += (i > first ? "\n" : "") + facts[i];
  }
  if (recent) {
    std::string conversation = recentText();
    if (conversation.size() > maxConversationBytes) {
      // The latest part, from the start of a line.
      std::size_t from = conversation.size() - maxConversationBytes;
      std::size_t lf = conversation.find('\n', from);
      conversation = lf == std::string::npos ? std::string() : conversation.substr(lf + 1);
      log("persona: conversation trimmed to its last " + std::to_string(conversation.size()) + " bytes");
    }
    if (!conversation.empty()) text += "\n\nYour conversation so far today:\n" + conversation;
  }
  text += "\n\nToday is " + longDate(now()) + ".";
  return text;
}

std::vector<fs::path> Nestkin::folders() const {
  std::vector<std::string> paths;
  if (auto list = defaults.get(key::folders)) paths = *list;
  else if (auto one = defaults.get(key::workFolder)) paths = {*one};
  // The whole computer is never a work folder, whatever the settings say.
  std::erase_if(paths, [](const std::string& p) { return fs::path(p).lexically_normal() == "/" || p.empty(); });
  if (paths.empty()) return {globals().home / "Documents"};
  return {paths.begin(), paths.end()};
}

void Nestkin::setFolders(const std::vector<fs::path>& list) {
  std::vector<std::string> paths;
  for (const auto& p : list) paths.push_back(p.string());
  defaults.set(key::folders, paths);
}

fs::path Nestkin::workFolder() const { return folders().front(); }

}  // namespace nk
