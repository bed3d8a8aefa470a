// The helper requests' language model: the examples it reads, and a model whose probabilities,
// backed off the way a recogniser backs them off, add up to one after every history.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "voice/language_model.h"

namespace nk::voice {
namespace {

// The model read back: log10 probabilities and back-off weights by n-gram text.
struct Arpa {
  std::map<std::string, double> prob, backoff;
  std::set<std::string> vocabulary;
  std::map<int, std::size_t> counted, declared;

  explicit Arpa(const std::string& text) {
    std::istringstream in(text);
    int order = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("ngram ", 0) == 0) {
        declared[std::stoi(line.substr(6))] = std::stoul(line.substr(line.find('=') + 1));
      } else if (line.size() > 3 && line[0] == '\\' && line.find("-grams:") != std::string::npos) {
        order = line[1] - '0';
      } else if (order > 0 && !line.empty() && line[0] != '\\') {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.size() < std::size_t(order + 1)) {
          ADD_FAILURE() << "short line: " << line;
          continue;
        }
        std::string gram;
        for (int i = 1; i <= order; ++i) gram += (i > 1 ? " " : "") + f[i];
        prob[gram] = std::stod(f[0]);
        if (f.size() == std::size_t(order + 2)) backoff[gram] = std::stod(f.back());
        if (order == 1) vocabulary.insert(f[1]);
        ++counted[order];
      }
    }
  }
  // P(w | history), backing off as a recogniser does.
  double p(const std::vector<std::string>& history, const std::string& w) const {
    std::string h;
    for (const auto& x : history) h += (h.empty() ? "" : " ") + x;
    std::string gram = h.empty() ? w : h + " " + w;
    if (auto it = prob.find(gram); it != prob.end()) return std::pow(10.0, it->second);
    if (history.empty()) return 0;
    auto b = backoff.find(h);
    double weight = b == backoff.end() ? 1.0 : std::pow(10.0, b->second);
    return weight * p(std::vector<std::string>(history.begin() + 1, history.end()), w);
  }
  double total(const std::vector<std::string>& history) const {
    double sum = 0;
    for (const auto& w : vocabulary) sum += p(history, w);
    return sum;
  }
};

TEST(LanguageModel, ExamplesAreReadOneALine) {
  EXPECT_EQ(sentencesOf("# a comment\nOpen  my Notes\r\n\n   \n\tread me the file\nlast line"),
            (std::vector<std::string>{"open my notes", "read me the file", "last line"}));
  EXPECT_TRUE(sentencesOf("").empty());
  EXPECT_TRUE(sentencesOf("# only comments\n#\n").empty());
  // The built-in examples are there and plain.
  auto builtIn = sentencesOf(helperQuestions());
  EXPECT_GT(builtIn.size(), 100u);
  for (const auto& s : builtIn) EXPECT_EQ(s.find_first_of("#\t\r"), std::string::npos) << s;
}

TEST(LanguageModel, ProbabilitiesAfterEveryHistoryAddUpToOne) {
  const std::vector<std::vector<std::string>> corpora = {
      {"open my notes", "open my notes folder", "read my notes", "open the file", "what is in my notes"},
      {"hello"},
      {},
      sentencesOf(helperQuestions()),
  };
  for (const auto& corpus : corpora) {
    SCOPED_TRACE(corpus.size());
    Arpa lm(arpaModel(corpus));
    for (int order = 1; order <= 3; ++order) EXPECT_EQ(lm.counted[order], lm.declared[order]) << order;
    EXPECT_TRUE(lm.vocabulary.count("<s>") && lm.vocabulary.count("</s>"));
    EXPECT_NEAR(lm.total({}), 1.0, 1e-3);
    // Every seen history of one and two words, and unseen ones.
    for (const auto& [gram, weight] : lm.backoff) {
      std::istringstream in(gram);
      std::vector<std::string> h;
      for (std::string w; in >> w;) h.push_back(w);
      EXPECT_NEAR(lm.total(h), 1.0, 2e-3) << gram;
    }
    if (!corpus.empty()) {
      EXPECT_NEAR(lm.total({"</s>"}), 1.0, 1e-3);
      EXPECT_NEAR(lm.total({"</s>", "<s>"}), 1.0, 1e-3);
    }
  }
  // What was seen is likelier than what was not.
  Arpa lm(arpaModel(corpora[0]));
  EXPECT_GT(lm.p({"open", "my"}, "notes"), lm.p({"open", "my"}, "file"));
  EXPECT_GT(lm.p({"open", "my"}, "file"), 0);
}

}  // namespace
}  // namespace nk::voice
