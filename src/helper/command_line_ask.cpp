#include "helper/command_line_ask.h"

namespace nk {

void CommandLineAsk::answered(const std::string& answer) {
  if (!active_ || told_) return;
  told_ = true;
  status_ = 0;
  std::fputs(answer.c_str(), out);
  if (!answer.empty() && answer.back() != '\n') std::fputc('\n', out);
  std::fflush(out);
}

void CommandLineAsk::failed(const std::string& reason) {
  if (!active_ || told_) return;
  told_ = true;
  status_ = 1;
  std::fprintf(err, "nestkin: %s\n", reason.c_str());
  std::fflush(err);
}

void CommandLineAsk::ended() { failed("the program ended before an answer came"); }

}  // namespace nk
