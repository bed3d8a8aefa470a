// Dispatching the messages the stage page posts.
#include "base/log.h"
#include "app/nestkin.h"
#include "stage/host_calls.h"
#include "stage/stand_in.h"

namespace nk {

namespace {

// A field of the message, or the default when it is missing or of another type.
bool boolField(const Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

std::string textField(const Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string welcomeTip(const std::string& pet) {
  // The tip's only markup is bold: a name's angle brackets become look-alikes, so it is never markup.
  std::string name;
  for (char c : pet) name += c == '<' ? std::string("\u2039") : c == '>' ? std::string("\u203A") : std::string(1, c);
  return "Hi, I\u2019m <b>" + name +
         "</b>! Drag me anywhere and stroke me with your pointer. Come close for my buttons: the ball plays "
         "fetch, and the talk button asks me to do things for you. My menu button, or the paw in your tray, has the rest.";
}

// The page's answer to loading: the current mood first, then what waited for the page, in order.
void pageReady(Nestkin& n, const Json& body) {
  n.page.opened(host::moodCall(n.behaviour.mood()));
  n.behaviour.moodToldAgain();
  // Without a compositor the window is cut to what the page draws.
  if (n.window.shaping()) n.page.js(host::shapeCall(true));
  // A new page knows nothing of a task that is still running, nor where its window lies.
  if (n.helper.asking()) n.page.js(host::busyCall(true));
  n.window.newPage();
  // A page that did not start is logged and treated as ready all the same.
  if (!boolField(body, "ok")) log(n.pet()->name + "'s stage did not start");
  // The mood sheet, or else the welcome tip, once per user.
  if (n.moodSheet.shooting()) {
    n.moodSheet.start();
  } else if (!n.defaults.get(key::tipShown)) {
    n.defaults.set(key::tipShown, true);
    n.js(host::tipCall(welcomeTip(n.pet()->name), 14000));
  }
  // The command-line question, 2 seconds later (again after every reload).
  if (auto question = n.options.ask; question && !n.moodSheet.shooting()) {
    n.loop().after(2.0, [self = n.weak(), q = *question] {
      if (auto s = self.lock()) s->askFromCommandLine(q);
    });
  }
}

void pointerOver(Nestkin& n, const Json& body) {
  bool on = boolField(body, "on");
  n.behaviour.pointerOver(on);
  if (!n.window.drag()) n.window.panel()->setIgnoresMouseEvents(!on);
}

void clicked(Nestkin& n, const Json&) {
  if (n.behaviour.mood() == "sleep") {
    n.behaviour.wake();
    return;
  }
  if (n.helper.asking()) return;
  n.behaviour.play("talk", 2.6);
  if (n.now() > n.helper.answerUntil()) n.js(host::sayCall(n.behaviour.nextLine(), 4500));
}

// Each message the page posts and what it does, as one table. `attention` marks what a person
// does to the pet or its controls; what the page reports of itself (its start, its errors, the
// pointer's place over the picture, shapes and shots) is not attention.
struct PageMessage {
  const char* type;
  bool attention;
  void (*handle)(Nestkin&, const Json&);
};

const PageMessage pageMessages[] = {
    {"ready", false, pageReady},
    {"error", false, [](Nestkin&, const Json& b) { log("stage error: " + logValue(textField(b, "text"))); }},
    {"dragStart", true, [](Nestkin& n, const Json&) { n.window.beginDrag(); }},
    {"dragEnd", true, [](Nestkin& n, const Json&) { n.window.endDrag(); }},
    {"hit", false, pointerOver},
    {"click", true, clicked},
    {"dblclick", true, [](Nestkin& n, const Json&) { n.behaviour.play("fetch", 9.5); }},
    {"ballButton", true, [](Nestkin& n, const Json&) { n.behaviour.play("fetch", 9.5); }},
    {"talkButton", true, [](Nestkin& n, const Json&) { n.openChat(); }},
    // Words heard and not sent are dropped with the box.
    {"chatClosed", true,
     [](Nestkin& n, const Json&) {
       n.voice.heard().drop();
       n.closeChat();
     }},
    // Sent from the box: words that came from listening still get a spoken answer.
    {"ask", true, [](Nestkin& n, const Json& b) { n.ask(textField(b, "text"), n.voice.heard().take()); }},
    {"hold", true, [](Nestkin& n, const Json&) { n.voice.heard().hold(); }},
    {"listenStart", true, [](Nestkin& n, const Json&) { n.voice.startListening(); }},
    {"listenEnd", true, [](Nestkin& n, const Json&) { n.voice.stopListening(true); }},
    {"sayAction", true,
     [](Nestkin& n, const Json& b) {
       if (textField(b, "id") == "waiting") n.follower.raiseWaiting();
       else n.openLinkWindow();
     }},
    // Only the host's own copy of the latest reply is shown, never text from the page.
    {"showAll", true,
     [](Nestkin& n, const Json& b) {
       if (n.helper.wholeAnswer().open(n.platform.desktop(), textField(b, "text"), n.pet() ? n.pet()->name : std::string(), n.now()))
         log("answer shown whole");
     }},
    {"menu", true, [](Nestkin& n, const Json&) { n.platform.statusMenu().popUpAtPointer(); }},
    {"shot", false, [](Nestkin& n, const Json& b) { n.moodSheet.receive(b); }},
    {"shape", false, [](Nestkin& n, const Json& b) { n.window.reshape(b); }},
    {"petStopped", true, [](Nestkin& n, const Json&) { stage::petStopped(n); }},
};

}  // namespace

void Nestkin::didReceiveScriptMessage(const Json& body) {
  if (!body.is_object()) return;
  auto typeField = body.find("type");
  if (typeField == body.end() || !typeField->is_string()) return;
  const std::string& type = typeField->get_ref<const std::string&>();
  const PageMessage* message = nullptr;
  for (const auto& m : pageMessages) {
    if (type == m.type) message = &m;
  }
  // A type the table does not know still counts as the person's doing, as it always has.
  if (!message || message->attention) behaviour.attention();
  if (message) message->handle(*this, body);
}

}  // namespace nk
