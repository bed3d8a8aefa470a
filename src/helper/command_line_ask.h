#pragma once
// What the question given with "--ask" came to, told once as a command-line tool tells it: the
// answer on standard output, or why there is none on standard error. Its status becomes the
// program's exit status.
#include <cstdio>
#include <string>

namespace nk {

class CommandLineAsk {
 public:
  // Tells nothing until `expect` is called: the program runs without "--ask" as well.
  void expect() { active_ = true; }
  bool active() const { return active_; }
  void answered(const std::string& answer);
  void failed(const std::string& reason);
  // The program ends: a question that came to nothing yet fails now.
  void ended();
  // 0 after an answer; 1 after a failure or before anything was told.
  int status() const { return status_; }
  bool told() const { return told_; }
  // Tests read what was written.
  std::FILE* out = stdout;
  std::FILE* err = stderr;

 private:
  bool active_ = false;
  bool told_ = false;
  int status_ = 1;
};

}  // namespace nk
