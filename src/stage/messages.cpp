// Dispatching the messages the stage page posts.
#include "app/log.h"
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

}  // namespace

void Nestkin::didReceiveScriptMessage(const Json& body) {
  if (!body.is_object()) return;
  auto typeField = body.find("type");
  if (typeField == body.end() || !typeField->is_string()) return;
  const std::string& type = typeField->get_ref<const std::string&>();

  if (type == "ready") {
    // The handshake: the current mood first, then what waited for the page, in order.
    ready = true;
    web->evaluate(host::moodCall(mood));
    calm.told(host::moodFps(mood));
    std::vector<std::string> queued;
    queued.swap(pending);
    for (const auto& code : queued) web->evaluate(code);
    // Without a compositor the window is cut to what the page draws.
    if (shaping) web->evaluate(host::shapeCall(true));
    // A new page knows nothing of a task that is still running, nor where its window lies.
    if (asking) web->evaluate(host::busyCall(true));
    room.forget();
    tellRoom();
    // A page that did not start is logged and treated as ready all the same.
    if (!boolField(body, "ok")) log(pet->name + "'s stage did not start");
    // The mood sheet, or else the welcome tip, once per user.
    if (shooting) {
      shoot();
    } else if (!defaults.boolean("tipShown").value_or(false)) {
      defaults.set("tipShown", true);
      js(host::tipCall(welcomeTip(pet->name), 14000));
    }
    // The command-line question, 2 seconds later (again after every reload).
    if (auto question = arg("--ask"); question && !shooting) {
      loop().after(2.0, [self = weak(), q = *question] {
        if (auto s = self.lock()) s->askFromCommandLine(q);
      });
    }
    return;
  }
  // What a person does to the pet or its controls is attention; what the page reports of itself
  // (its errors, the pointer's place over the picture, shapes and shots) is not.
  if (type != "error" && type != "hit" && type != "shape" && type != "shot") attention();

  if (type == "error") {
    log("stage error: " + logValue(textField(body, "text")));
  } else if (type == "dragStart") {
    // The page tells of a drag after the fact: a quick press and release may be over by the time
    // the message arrives, and a drag begun then would never end (nor let the window manager's
    // moves be stored).
    if (!leftDown) return;
    drag = Drag{platform.screens().pointer(), panel->frame().origin, monitors(), platform.screens().screens()};
  } else if (type == "dragEnd") {
    endDrag();
  } else if (type == "hit") {
    bool on = boolField(body, "on");
    overPet = on;
    if (!drag) panel->setIgnoresMouseEvents(!on);
    if (!on) {
      strokeDir = 0;
      strokes.clear();
    }
  } else if (type == "click") {
    if (mood == "sleep") {
      wake();
      return;
    }
    if (asking) return;
    play("talk", 2.6);
    if (now() > answerUntil) js(host::sayCall(nextLine(), 4500));
  } else if (type == "dblclick" || type == "ballButton") {
    play("fetch", 9.5);
  } else if (type == "talkButton") {
    openChat();
  } else if (type == "chatClosed") {
    // Words heard and not sent are dropped with the box.
    heardQuestion.drop();
    closeChat();
  } else if (type == "ask") {
    // Sent from the box: words that came from listening still get a spoken answer.
    ask(textField(body, "text"), heardQuestion.take());
  } else if (type == "hold") {
    heardQuestion.hold();
  } else if (type == "listenStart") {
    startListening();
  } else if (type == "listenEnd") {
    stopListening(true);
  } else if (type == "sayAction") {
    auto id = body.find("id");
    if (id != body.end() && id->is_string() && *id == "waiting") raiseWaiting();
    else openLinkWindow();
  } else if (type == "showAll") {
    // Only the host's own copy of the latest reply is shown, never text from the page.
    if (wholeAnswer.open(platform.desktop(), textField(body, "text"), pet ? pet->name : std::string(), now()))
      log("answer shown whole");
  } else if (type == "menu") {
    platform.statusMenu().popUpAtPointer();
  } else if (type == "shot") {
    receiveShot(body);
  } else if (type == "shape") {
    reshape(body);
  } else if (type == "petStopped") {
    stage::petStopped(*this);
  }
}

}  // namespace nk
