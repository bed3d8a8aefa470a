// Progress while an agent works: its events become moods and short status lines.
#include <cctype>

#include "base/log.h"
#include "app/nestkin.h"
#include "base/text.h"
#include "follow/tool_moods.h"
#include "helper/task.h"
#include "stage/host_calls.h"

namespace nk {

namespace {

std::string stringField(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool wordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// "\b(cat|sed|rg|grep|ls|find|head|tail|wc)\b": a file-reading tool named as a word of its own.
bool readsFiles(const std::string& command) {
  static const char* tools[] = {"cat", "sed", "rg", "grep", "ls", "find", "head", "tail", "wc"};
  for (const char* tool : tools) {
    std::string t(tool);
    for (std::size_t at = command.find(t); at != std::string::npos; at = command.find(t, at + 1)) {
      bool before = at == 0 || !wordChar(static_cast<unsigned char>(command[at - 1]));
      std::size_t end = at + t.size();
      bool after = end == command.size() || !wordChar(static_cast<unsigned char>(command[end]));
      if (before && after) return true;
    }
  }
  return false;
}

}  // namespace

void Nestkin::aiEvent(const Json& event, const std::shared_ptr<platform::ChildProcess>& task) {
  if (!asking || asking != task) return;
  if (askingBrain == "codex") codexEvent(event);
  else if (askingBrain == "gemini") return;
  else claudeEvent(event);
}

void Nestkin::claudeEvent(const Json& event) {
  if (!event.is_object()) return;
  auto type = event.find("type");
  if (type == event.end() || !type->is_string()) return;

  if (*type == "system") {
    auto session = event.find("session_id");
    if (stringField(event, "subtype") == "init" && session != event.end() && session->is_string()) {
      // Passed back after --resume next time: anything but the shape Claude Code issues is dropped,
      // and the next task starts a new conversation.
      if (!validSessionId(session->get<std::string>())) {
        log("session id of an unexpected shape ignored");
        defaults.remove(key::session);
        return;
      }
      defaults.set(key::session, session->get<std::string>());
      defaults.set(key::sessionAt, now());
      defaults.set(key::sessionFolder, workFolder().string());
    }
  } else if (*type == "assistant") {
    auto message = event.find("message");
    if (message == event.end() || !message->is_object()) return;
    auto content = message->find("content");
    if (content == message->end() || !content->is_array()) return;
    for (const auto& item : *content) {
      if (!item.is_object() || stringField(item, "type") != "tool_use") continue;
      auto input = item.find("input");
      auto [mood, text] = toolMood(stringField(item, "name"),
                                   input != item.end() && input->is_object() ? *input : Json::object());
      step(mood, text);
    }
  } else if (*type == "result") {
    gotAnswer = true;
    asking.reset();
    follower.hushUntil(addSeconds(now(), 3.0));
    std::string result = stringField(event, "result");
    auto isError = event.find("is_error");
    auto subtypeIt = event.find("subtype");
    bool hasSubtype = subtypeIt != event.end() && subtypeIt->is_string();
    std::string subtype = hasSubtype ? subtypeIt->get<std::string>() : "success";
    if ((isError != event.end() && isError->is_boolean() && isError->get<bool>()) || subtype != "success") {
      log("helper stopped: " + logValue(hasSubtype ? subtype : std::string("error")));
      if (signInTrouble(result)) {
        needSignIn();
      } else if (subtype == "error_max_turns") {
        commandLine.failed(brain().name + " ran out of steps before it had an answer");
        reply("That was a big one and I ran out of steps. Ask me to keep going?");
      } else {
        std::string why = trimmed(result);
        commandLine.failed(brain().name + " stopped with an error" + (why.empty() ? std::string() : ": " + why));
        reply("Something got in my way there. Try again?");
      }
    } else {
      finishAnswer(result);
    }
  }
}

void Nestkin::codexEvent(const Json& event) {
  if (!event.is_object() || stringField(event, "type") != "item.started") return;
  auto item = event.find("item");
  if (item == event.end() || !item->is_object()) return;
  auto typeIt = item->find("type");
  std::string kind = typeIt != item->end() && typeIt->is_string() ? typeIt->get<std::string>()
                                                                    : stringField(*item, "item_type");
  kind = lowercased(kind);
  if (kind.find("command") != std::string::npos) {
    if (readsFiles(lowercased(stringField(*item, "command")))) step("search", "Looking through your files…");
    else step("walk", "Running a command…");
  } else if (kind.find("file") != std::string::npos) {
    step("walk", "Writing files…");
  } else if (kind.find("search") != std::string::npos) {
    step("search", "Searching the web…");
  } else if (kind.find("mcp") != std::string::npos) {
    step("fetch", "Checking your apps…");
  } else if (kind.find("todo") != std::string::npos || kind.find("plan") != std::string::npos) {
    step("think", "Making a plan…");
  }
}

std::pair<std::string, std::string> Nestkin::toolMood(const std::string& name, const Json& input) {
  ToolStep s = toolStep(name, input);
  return {s.mood, s.text};
}

void Nestkin::step(const std::string& mood, const std::string& text) {
  lastStepAt = now();
  want(mood);
  js(host::sayCall(text, 60000));
}

void Nestkin::busyTick(const std::shared_ptr<platform::ChildProcess>& task, int& counter) {
  if (!task || asking != task) return;
  if (secondsBetween(lastStepAt, now()) <= 5.0) return;
  ++counter;
  static const char* cycle[] = {"search", "walk", "think"};
  want(cycle[counter % 3]);
  if (counter == 1) js(host::sayCall("Working on it…", 60000));
}

}  // namespace nk
