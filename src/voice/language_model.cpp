#include "voice/language_model.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace nk::voice {

namespace {

using Words = std::vector<std::string>;

// Taken from every seen count: the mass left goes to the shorter history.
constexpr double discount = 0.5;

Words split(const std::string& sentence) {
  Words out{"<s>"};
  std::istringstream in(sentence);
  for (std::string w; in >> w;) out.push_back(w);
  out.push_back("</s>");
  return out;
}

std::string join(const Words& words, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

// Counts of one order: history -> next word -> count.
using Counts = std::map<std::string, std::map<std::string, double>>;

}  // namespace

std::vector<std::string> sentencesOf(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') continue;
    std::string sentence, word;
    auto flush = [&] {
      if (word.empty()) return;
      if (!sentence.empty()) sentence += ' ';
      sentence += word;
      word.clear();
    };
    for (char c : line) {
      if (std::isspace(static_cast<unsigned char>(c))) flush();
      else word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    flush();
    if (!sentence.empty()) out.push_back(sentence);
    if (end == text.size()) break;
  }
  return out;
}

std::string arpaModel(const std::vector<std::string>& sentences) {
  // Unigrams: add-one over the words seen, so none is impossible; <s> is never predicted.
  std::map<std::string, double> unigram;
  Counts bigram, trigram;
  double tokens = 0;
  // Both ends are in even a model of nothing: a recogniser needs them.
  unigram["<s>"];
  unigram["</s>"];
  for (const auto& s : sentences) {
    Words w = split(s);
    for (std::size_t i = 1; i < w.size(); ++i) {
      unigram[w[i]] += 1;
      tokens += 1;
      bigram[w[i - 1]][w[i]] += 1;
      if (i >= 2) trigram[join(w, i - 2, 2)][w[i]] += 1;
    }
  }
  double predicted = double(unigram.size() - 1);  // every word but <s>
  std::map<std::string, double> p1;
  for (const auto& [w, c] : unigram) p1[w] = w == "<s>" ? 0.0 : (c + 1) / (tokens + predicted);

  // Bigrams: discounted counts; the rest of each history's mass goes to the unigrams it did not see.
  std::map<std::string, std::map<std::string, double>> p2;
  std::map<std::string, double> backoff1;
  for (const auto& [h, next] : bigram) {
    double total = 0, seenLower = 0, kept = 0;
    for (const auto& [w, c] : next) total += c;
    for (const auto& [w, c] : next) {
      double p = (c - discount) / total;
      p2[h][w] = p;
      kept += p;
      seenLower += p1[w];
    }
    backoff1[h] = seenLower < 1 - 1e-9 ? (1 - kept) / (1 - seenLower) : 1.0;
  }
  auto bigramProb = [&](const std::string& h, const std::string& w) {
    auto it = p2.find(h);
    if (it != p2.end()) {
      auto jt = it->second.find(w);
      if (jt != it->second.end()) return jt->second;
      return backoff1[h] * p1[w];
    }
    return p1[w];
  };

  // Trigrams: the same, backing off to the bigram of the history's last word.
  std::map<std::string, std::map<std::string, double>> p3;
  std::map<std::string, double> backoff2;
  for (const auto& [h, next] : trigram) {
    std::string last = h.substr(h.find(' ') + 1);
    double total = 0, seenLower = 0, kept = 0;
    for (const auto& [w, c] : next) total += c;
    for (const auto& [w, c] : next) {
      double p = (c - discount) / total;
      p3[h][w] = p;
      kept += p;
      seenLower += bigramProb(last, w);
    }
    backoff2[h] = seenLower < 1 - 1e-9 ? (1 - kept) / (1 - seenLower) : 1.0;
  }

  std::size_t n2 = 0, n3 = 0;
  for (const auto& [h, next] : p2) n2 += next.size();
  for (const auto& [h, next] : p3) n3 += next.size();
  std::string out = "\\data\\\nngram 1=" + std::to_string(p1.size()) + "\nngram 2=" + std::to_string(n2) +
                    "\nngram 3=" + std::to_string(n3) + "\n\n\\1-grams:\n";
  for (const auto& [w, p] : p1) {
    out += (p > 0 ? number(std::log10(p)) : std::string("-99.0000")) + ' ' + w;
    auto b = backoff1.find(w);
    if (b != backoff1.end()) out += ' ' + number(std::log10(b->second));
    out += '\n';
  }
  out += "\n\\2-grams:\n";
  for (const auto& [h, next] : p2) {
    for (const auto& [w, p] : next) {
      std::string pair = h + ' ' + w;
      out += number(std::log10(p)) + ' ' + pair;
      auto b = backoff2.find(pair);
      if (b != backoff2.end()) out += ' ' + number(std::log10(b->second));
      out += '\n';
    }
  }
  out += "\n\\3-grams:\n";
  for (const auto& [h, next] : p3) {
    for (const auto& [w, p] : next) out += number(std::log10(p)) + ' ' + h + ' ' + w + '\n';
  }
  out += "\n\\end\\\n";
  return out;
}

}  // namespace nk::voice
