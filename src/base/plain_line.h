#pragma once
// Text from outside made fit to show or pass on as plain data.
#include <cstddef>
#include <string>
#include <string_view>

namespace nk {

// One line (line breaks and tabs become spaces, runs of spaces one), control characters and the
// invisible marks that reorder text (bidirectional overrides, embeddings, isolates) removed,
// trimmed, and cut to at most `maxCharacters` user-perceived characters.
std::string plainLine(std::string_view text, std::size_t maxCharacters);

}  // namespace nk
