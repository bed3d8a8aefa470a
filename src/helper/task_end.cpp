// The end of a helper task: what it came to, and the tidying every end needs.
#include <algorithm>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "app/nestkin.h"
#include "base/text.h"
#include "stage/host_calls.h"

namespace nk {

namespace fs = std::filesystem;

namespace {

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

// The user's question must never reach the log, whatever an agent echoes of it (an error about
// an option, a quoted prompt): it is cut out of agent text, whole, JSON-escaped and line by line.
std::string withoutQuestion(std::string text, const std::string& question) {
  if (question.empty()) return text;
  std::vector<std::string> forms{question};
  // As a JSON string would hold it (without its quotes); "null" when it has no JSON form.
  if (std::string quoted = jsonText(question); quoted.size() >= 2 && quoted.front() == '"')
    forms.push_back(quoted.substr(1, quoted.size() - 2));
  std::size_t start = 0;
  while (start < question.size()) {
    std::size_t lf = question.find('\n', start);
    std::string line = trimmed(question.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (!line.empty()) forms.push_back(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& form : forms) {
    if (form.empty()) continue;
    for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 3))
      text.replace(at, form.size(), "…");
  }
  return text;
}

}  // namespace

void Nestkin::helperEnded(const std::shared_ptr<platform::ChildProcess>& task, platform::ProcessEnd end,
                          const std::string& out, const std::string& errText) {
  tasks.erase(std::remove(tasks.begin(), tasks.end(), task), tasks.end());
  if (asking == task) asking.reset();

  if (end.killed) log("helper did not stop within " + std::to_string(static_cast<int>(platform::stopGraceSeconds)) +
                      " s: killed");

  // A task that a newer question replaced: the current fields belong to the newer task, so this
  // end only notes that the old one stopped. (Its own answer file is removed by its launcher.)
  if (latestTask.lock() != task) {
    if (end.bySignal || end.stopped) log("helper stopped");
    return;
  }

  busyTimer.cancel();
  taskWatch.end();
  js(host::busyCall(false));
  if (options.ask) {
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
  follower.hushUntil(addSeconds(now(), 3.0));

  // Stopped by this program (the menu, the time limit): however the agent then ended (Claude
  // Code exits 143, Gemini 1), it did not fail.
  if (end.bySignal || end.stopped) {
    log("helper stopped");
    settle(now());
    if (taskWatch.hitLimit()) {
      // A task that simply vanished would look like one still running, or one that failed.
      commandLine.failed("the task was stopped at the time limit of " +
                         std::to_string(static_cast<int>(TaskWatch::limit / 60)) + " minutes");
      reply("I stopped: that took longer than " + std::to_string(static_cast<int>(TaskWatch::limit / 60)) +
            " minutes. Try asking for a smaller piece of it?");
      return;
    }
    commandLine.failed(stoppedFromMenu ? "the task was stopped from the menu" : "the task was stopped");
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
    // The answer comes on standard output; an error object may come on either stream.
    bool errorLogged = false;
    for (const std::string* text : {&out, &errText}) {
      auto first = text->find('{');
      auto last = text->rfind('}');
      if (first == std::string::npos || last == std::string::npos || last < first) continue;
      auto object = parseJson(std::string_view(*text).substr(first, last - first + 1));
      if (!object || !object->is_object()) continue;
      auto response = object->find("response");
      if (text == &out && response != object->end() && response->is_string() &&
          !trimmed(response->get<std::string>()).empty()) {
        finishAnswer(response->get<std::string>());
        return;
      }
      if (auto error = object->find("error"); error != object->end() && !errorLogged) {
        std::string what = error->is_string() ? error->get<std::string>()
                                              : error->dump(-1, ' ', false, Json::error_handler_t::replace);
        log("gemini error: " + logValue(firstCharacters(withoutQuestion(what, lastAsk), 300)));
        errorLogged = true;
      }
    }
  }

  log("helper ended without an answer (" + askingBrain + " " + std::to_string(end.status) +
      "): " + logValue(lastCharacters(withoutQuestion(errText, lastAsk), 300)));
  if (signInTrouble(out + errText)) {
    needSignIn();
  } else {
    std::string reason = brain().name + " ended without an answer (status " + std::to_string(end.status) + ")";
    if (std::string tail = trimmed(lastCharacters(errText, 300)); !tail.empty()) reason += ": " + tail;
    commandLine.failed(reason);
    reply("I couldn't reach " + brain().name + " just then. Try again in a minute?");
  }
}

}  // namespace nk
