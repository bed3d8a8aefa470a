// The end of a helper task: what it came to, and the tidying every end needs.
#include <algorithm>

#include "app/files.h"
#include "app/log.h"
#include "app/nestkin.h"
#include "app/text.h"
#include "stage/host_calls.h"

namespace nk {

namespace fs = std::filesystem;

namespace {

// The last `n` characters (code points) of a text.
std::string lastCharacters(const std::string& text, std::size_t n) {
  std::size_t i = text.size();
  std::size_t count = 0;
  while (i > 0 && count < n) {
    --i;
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  }
  return text.substr(i);
}

std::string firstCharacters(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < text.size()) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return text.substr(0, i);
}

// Agent output in a log line: control characters (line breaks among them) become spaces, so
// what an agent prints can never split or forge lines of the log.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

}  // namespace

void Nestkin::helperEnded(const std::shared_ptr<platform::ChildProcess>& task, platform::ProcessEnd end,
                          const std::string& out, const std::string& errText) {
  tasks.erase(std::remove(tasks.begin(), tasks.end(), task), tasks.end());
  if (asking == task) asking.reset();

  // A task that a newer question replaced: the current fields belong to the newer task, so this
  // end only notes that the old one stopped. (Its own answer file is removed by its launcher.)
  if (latestTask.lock() != task) {
    if (end.bySignal) log("helper stopped");
    return;
  }

  busyTimer.cancel();
  if (hasFlag("--ask")) {
    auto self = weak();
    loop().after(6.0, [self] {
      if (auto s = self.lock()) s->quit();
    });
  }
  std::optional<fs::path> answerFile = lastMessageFile;
  if (answerFile) {
    lastMessageFile.reset();
    loop().after(1.0, [file = *answerFile] {
      std::error_code ec;
      fs::remove(file, ec);
    });
  }
  if (gotAnswer) return;
  gotAnswer = true;
  hookQuietUntil = addSeconds(now(), 3.0);

  if (end.bySignal) {
    log("helper stopped");
    settle(now());
    // After a stop from the menu the bubble already says "OK, I stopped."; let it stay.
    if (!stoppedFromMenu) js(host::hushCall());
    return;
  }

  if (askingBrain == "codex") {
    std::string answer = answerFile ? trimmed(repairUtf8(readFile(*answerFile).value_or(""))) : std::string();
    if (!answer.empty() && end.status == 0) {
      finishAnswer(answer);
      return;
    }
  } else if (askingBrain == "gemini") {
    auto first = out.find('{');
    auto last = out.rfind('}');
    if (first != std::string::npos && last != std::string::npos && last >= first) {
      auto object = parseJson(std::string_view(out).substr(first, last - first + 1));
      if (object && object->is_object()) {
        auto response = object->find("response");
        if (response != object->end() && response->is_string() && !trimmed(response->get<std::string>()).empty()) {
          finishAnswer(response->get<std::string>());
          return;
        }
        if (auto error = object->find("error"); error != object->end())
          log("gemini error: " + oneLine(firstCharacters(error->is_string() ? error->get<std::string>() : error->dump(-1, ' ', false, Json::error_handler_t::replace),
                                        300)));
      }
    }
  }

  log("helper ended without an answer (" + askingBrain + " " + std::to_string(end.status) +
      "): " + oneLine(lastCharacters(errText, 300)));
  if (signInTrouble(out + errText)) needSignIn();
  else reply("I couldn't reach " + brain().name + " just then. Try again in a minute?");
}

}  // namespace nk
