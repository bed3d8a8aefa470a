#pragma once
// What the helper remembers about the user (memory.md, facts they may edit), the conversation of
// the last hours (recent.md), and the persona every task is given from them.
#include <filesystem>
#include <string>
#include <vector>

#include "base/types.h"

namespace nk {

class Memory {
 public:
  // The files live in the program's support folder.
  explicit Memory(const std::filesystem::path& supportDir);
  const std::filesystem::path& memoryFile() const { return memoryFile_; }
  const std::filesystem::path& recentFile() const { return recentFile_; }

  // The remembered facts, each line as stored ("- fact").
  std::vector<std::string> memories() const;
  // Adds facts (each bounded, none twice, the newest kept), and writes the file even when there
  // are none, so that it exists to be opened.
  void remember(const std::vector<std::string>& facts);
  // One line of the conversation: who said it, and what (on one line, bounded).
  void noteRecent(const std::string& who, const std::string& text);
  // The conversation, while it is fresh (a few hours since its last line); empty otherwise.
  std::string recentText(Date now) const;
  // A new conversation: the old one is forgotten.
  void forgetConversation();

  struct PersonaFor {
    std::string petName;
    std::vector<std::filesystem::path> folders;
    Date now;
    bool recent = false;  // with the conversation so far
  };
  // What an agent is told it is, where it works, what it remembers, and the date.
  std::string persona(const PersonaFor& what) const;

 private:
  std::filesystem::path memoryFile_;
  std::filesystem::path recentFile_;
};

}  // namespace nk
