#pragma once
// A small word trigram model, in the ARPA text format recognisers read, built from example
// sentences: what people ask a helper, so that the recogniser expects requests like them.
#include <string>
#include <string_view>
#include <vector>

namespace nk::voice {

// The built-in examples (resources/speech/helper-questions.txt, compiled in).
std::string_view helperQuestions();

// The sentences of an examples text: one a line, lower-cased, words separated by single spaces;
// blank lines and lines starting with '#' are left out.
std::vector<std::string> sentencesOf(std::string_view text);

// A trigram model with absolute discounting and back-off weights; sentences begin with <s> and
// end with </s>. Every word of the sentences is in it, and every history's probabilities add up
// to one.
std::string arpaModel(const std::vector<std::string>& sentences);

}  // namespace nk::voice
