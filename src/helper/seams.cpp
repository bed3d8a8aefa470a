// Seam: the helper (agents, tasks, replies, memory) arrives with the helper work.
#include "app/nestkin.h"
#include "helper/brains.h"

namespace nk {

std::optional<std::string> findExecutable(const std::string&, const std::filesystem::path&) { return std::nullopt; }
const Brain& Nestkin::brain() const {
  auto id = defaults.string("brain");
  for (const auto& b : brains) {
    if (id && b.id == *id) return b;
  }
  return brains.front();
}
std::optional<std::string> Nestkin::findAI(std::optional<std::string>) const { return std::nullopt; }
std::map<std::string, std::string> Nestkin::aiEnv(const std::string&) const { return {}; }
void Nestkin::reply(const std::string&, bool) {}
void Nestkin::finishAnswer(const std::string&) {}
void Nestkin::needSignIn() {}
void Nestkin::needLink() {}
bool Nestkin::signInTrouble(const std::string&) { return false; }
std::vector<std::string> Nestkin::memories() const { return {}; }
void Nestkin::remember(const std::vector<std::string>&) {}
void Nestkin::noteRecent(const std::string&, const std::string&) {}
std::string Nestkin::recentText() const { return {}; }
void Nestkin::openMemories() {}
std::string Nestkin::persona(bool) const { return {}; }
std::vector<std::filesystem::path> Nestkin::folders() const { return {}; }
void Nestkin::setFolders(const std::vector<std::filesystem::path>&) {}
std::filesystem::path Nestkin::workFolder() const { return {}; }
void Nestkin::aiEvent(const Json&, const std::shared_ptr<platform::ChildProcess>&) {}
void Nestkin::claudeEvent(const Json&) {}
void Nestkin::codexEvent(const Json&) {}
std::pair<std::string, std::string> Nestkin::toolMood(const std::string&, const Json&) { return {}; }
void Nestkin::step(const std::string&, const std::string&) {}
void Nestkin::helperEnded(const std::shared_ptr<platform::ChildProcess>&, platform::ProcessEnd, const std::string&,
                          const std::string&) {}
void Nestkin::ask(const std::string&, bool) {}
void Nestkin::stopTask() {}
void Nestkin::newConversation() {}

}  // namespace nk
