#pragma once
// How the stage is served: the stage page, which owns every control, and the pet's frame, in which
// the pet's downloaded scripts draw and do nothing else. The web view serves both under its own
// "nestkin:" scheme, each response with its security policy, in force before any script runs.
#include <cstddef>
#include <string>

namespace nk::platform {

// Addresses under "nestkin://".
inline constexpr const char* pageAddress = "stage/stage.html";
inline constexpr const char* petFrameAddress = "pet/frame.html";

// What the pet's frame may load: its own scripts, pictures it makes itself, nothing from outside;
// no inline scripts, frames, workers or connections. It runs in a sandbox of its own origin
// besides, so none of this reaches the page. Pets may use eval, as they always could.
inline constexpr const char* petFramePolicy =
    "default-src 'none'; script-src nestkin://pet 'unsafe-eval'; style-src 'unsafe-inline'; "
    "img-src data: blob:; font-src data:";

// The address of the pet's `index`th script (0 first) under "nestkin://".
std::string petScriptAddress(std::size_t index);

// The frame's document: a transparent page that runs the pet's `count` scripts in order.
std::string petFrameHtml(std::size_t count);

// The Content-Security-Policy a page declares in its <meta http-equiv> element; empty when none.
std::string declaredPolicy(const std::string& html);

}  // namespace nk::platform
