#pragma once
// The window's shape where no compositing manager blends its transparent pixels: what the stage
// page says it shows, read from its "shape" message.
#include <optional>
#include <vector>

#include "base/json.h"
#include "platform/window.h"

namespace nk::stage {

// What a page may send at most; anything larger is refused whole.
inline constexpr int maxShapeCell = 16;
inline constexpr int maxShapeCells = 1024;  // columns or rows
inline constexpr std::size_t maxShapeRuns = 8192;
inline constexpr std::size_t maxShapeParts = 32;
inline constexpr double maxPartRadius = 64;

// The areas of a window `width` by `height` pixels that the message says are drawn:
//   cell   the side of a cell in pixels (1 to 16)
//   runs   [row, from, to, ...]: cells from..to-1 of that row hold the pet's pixels
//   parts  [[x, y, width, height, radius], ...]: the page's own visible parts, rounded boxes
// Areas are clipped to the window. Nothing when the message is malformed or too large.
std::optional<std::vector<platform::WindowArea>> shapeFromMessage(const Json& body, int width, int height);

}  // namespace nk::stage
