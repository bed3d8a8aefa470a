#pragma once
// The host calls: the exact JavaScript statements the host sends to the stage page.
// Texts always travel as JSON string literals; numbers as decimal integers.
#include <optional>
#include <string>

namespace nk::host {

// nestkin.mood("walk"); nestkin.fps(30)   (12 frames a second while asleep)
std::string moodCall(const std::string& mood);
// The most frames a second the page draws a mood at, as its mood call says.
int moodFps(const std::string& mood);
// nestkin.fps(1): a new rate for the mood shown (a calm pet is drawn at one picture a second)
std::string fpsCall(int fps);
// nestkin.look(50,20), coordinates truncated toward zero; nestkin.look(null)
std::string lookCall(double x, double y);
std::string lookNullCall();
// nestkin.say("text", 4500) and nestkin.say("text", 15000, "Link me", "link")
std::string sayCall(const std::string& text, long long ms);
std::string sayCall(const std::string& text, long long ms, const std::string& label, const std::string& action);
std::string hushCall();
std::string tipCall(const std::string& html, long long ms);
std::string chatCall(bool open);
std::string listeningCall(bool on);
// nestkin.heard("open my notes", 3): the words heard, in the ask box to be sent or changed; with a
// countdown (seconds, 0 for none) that ends in them being asked.
std::string heardCall(const std::string& words, int countdown);
// nestkin.hold(): the countdown stops; the words stay in the box
std::string holdCall();
// nestkin.busy(true): a quiet sign that a helper task is still running, kept until busy(false)
std::string busyCall(bool on);
std::string shootCall(const std::string& name);
// nestkin.shape(true): the page reports what it shows, for a window cut to its shape
std::string shapeCall(bool on);

}  // namespace nk::host
