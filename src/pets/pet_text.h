#pragma once
// A pet's name and mood labels come from a package anybody may have made: they are shown and
// passed on as one line of plain text of limited length, whatever the package says.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/plain_line.h"

namespace nk {

inline constexpr std::size_t maxPetText = 40;

inline std::string petText(std::string_view text) { return plainLine(text, maxPetText); }

}  // namespace nk
