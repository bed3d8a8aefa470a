// A small program of the desktop tests: opens the real pet window with the stage page of one pet
// through the platform interfaces only, and is driven over stdin.
//   E <javascript>   evaluate in the page's world; answers "R <json>" or "R !" on error
//   P <javascript>   evaluate in the pet's frame (a probe world of its own, sharing the frame's DOM);
//                    answers "R <json>", or "R null" when it threw
//   I <bool>         let clicks through (true) or catch them (false)
//   H / S            hide / show the window
//   T                let the window take the keyboard
//   A / F            open a modal alert / file chooser (files and folders); "D" is printed once
//                    the dialog's own loop runs, and the chooser's answer as "C <path>" or "C !"
//   Q                quit
// Arguments: <resources> <pet folder> <x> <top> [mode] [options JSON] [size as 270x200]
// Every message the page posts is printed as "M <json>".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <webkit2/webkit2.h>

#include "base/files.h"
#include "base/json.h"
#include "platform/backend.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/webview.h"
#include "stage/page_config.h"

using namespace nk;
using namespace nk::platform;

namespace {
// Only the tests look into the pet's frame: a world of their own there that evaluates what the
// driver sends through the page and answers on a handler of that world alone.
constexpr const char* probeScript = R"JS(window.addEventListener('message', function (ev) {
  let m;
  try { m = JSON.parse(ev.data); } catch (e) { return; }
  if (!m || typeof m.probe !== 'string') return;
  let out;
  try { out = JSON.stringify((0, eval)(m.probe)); } catch (e) { out = 'null'; }
  window.webkit.messageHandlers.probe.postMessage(out === undefined ? 'null' : out);
});)JS";

void addProbe(WebView& web) {
  auto* view = dynamic_cast<gtk::GtkWebView*>(&web);
  if (!view) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view->widget()));
  g_signal_connect(content, "script-message-received::probe",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                     char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                     std::printf("R %s\n", text ? text : "null");
                     std::fflush(stdout);
                     g_free(text);
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_in_world(content, "probe", "nestkin-probe");
  const gchar* frame[] = {"nestkin://pet/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(probeScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                              "nestkin-probe", frame, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: page_driver <resources> <pet folder> <x> <top> [mode]\n");
    return 2;
  }
  std::string resources = argv[1], petDir = argv[2];
  double x = std::stod(argv[3]), top = std::stod(argv[4]);
  std::string mode = argc > 5 ? argv[5] : "idle";
  std::string options = argc > 6 ? argv[6] : "{}";
  // The window's size, as "270x200"; the middle size when not given.
  double width = 360, height = 270;
  if (argc > 7) std::sscanf(argv[7], "%lfx%lf", &width, &height);
  auto backend = gtk::makeGtkBackend(argc, argv, {});
  if (!backend) {
    std::fprintf(stderr, "page_driver: cannot open the display \"%s\"\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return 3;
  }
  auto screens = backend->screens().screens();
  double screenHeight = screens.empty() ? 800 : screens[0].frame.size.height;
  auto window = backend->makeWindow(Rect{{x, screenHeight - top - height}, {width, height}});
  WebView& web = window->web();
  auto text = [](const std::string& p) { return readFile(p).value_or(""); };
  std::string config =
      stage::configStatement(stage::pageConfig("Tester", parseJson(options).value_or(Json::object()), mode));
  web.setMessageHandler([](const nlohmann::json& m) {
    std::printf("M %s\n", m.dump().c_str());
    std::fflush(stdout);
  });
  web.setNavigationPolicy([](NavigationType t) { return t == NavigationType::Other; });
  static const char* offline =
      R"([{"trigger":{"url-filter":"^https?:"},"action":{"type":"block"}},)"
      R"({"trigger":{"url-filter":"^wss?:"},"action":{"type":"block"}},)"
      R"({"trigger":{"url-filter":"^file:"},"action":{"type":"block"}}])";
  Loop& loop = backend->loop();
  web.compileContentRules("nestkin-offline", offline, [&](std::optional<std::string> error) {
    if (error) std::printf("X rules: %s\n", error->c_str());
    addProbe(web);
    web.addUserScript(config, ScriptWorld::Page);
    web.addUserScript(config, ScriptWorld::Pet);
    web.addUserScript(text(resources + "/three.min.js"), ScriptWorld::Pet);
    for (const auto& file : stage::petRuntimeFiles) web.addUserScript(text(resources + "/" + file), ScriptWorld::Pet);
    web.addUserScript(text(petDir + "/stage.js"), ScriptWorld::Pet);
    web.loadHTML(text(resources + "/stage.html"));
    window->show();
    std::fflush(stdout);
  });
  // Posted just before a dialog opens: only the dialog's own loop can run it.
  auto sayDialogUp = [&] {
    loop.post([] {
      std::printf("D\n");
      std::fflush(stdout);
    });
  };
  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.size() >= 2 && line[0] == 'E') {
        loop.post([&, js = line.substr(2)] {
          web.evaluateWithResult(js, [](std::optional<std::string> r) {
            std::printf("R %s\n", r ? r->c_str() : "!");
            std::fflush(stdout);
          });
        });
      } else if (line.size() >= 2 && line[0] == 'P') {
        loop.post([&, js = line.substr(2)] {
          std::string probe = nlohmann::json{{"probe", js}}.dump();
          web.evaluate("(function (f) { if (f && f.contentWindow) f.contentWindow.postMessage(" +
                       nlohmann::json(probe).dump() + ", '*'); })(document.getElementById('petFrame'))");
        });
      } else if (line.size() >= 2 && line[0] == 'I') {
        loop.post([&, on = line.substr(2) == "true"] { window->setIgnoresMouseEvents(on); });
      } else if (line == "H" || line == "S") {
        loop.post([&, show = line == "S"] {
          if (show) window->show();
          else window->hide();
        });
      } else if (line == "T") {
        loop.post([&] {
          window->setTyping(true);
          window->makeKey();
        });
      } else if (line == "A") {
        loop.post([&] {
          sayDialogUp();
          backend->desktop().alert("A modal alert", "It stays until answered.");
        });
      } else if (line == "F") {
        loop.post([&] {
          FileChooser chooser;
          chooser.title = "Add a pet";
          chooser.message = "Pick a folder or a .zip file.";
          chooser.prompt = "Add";
          chooser.extensions = {"zip"};
          chooser.alsoShown = {"pet.json", "stage.js"};
          sayDialogUp();
          auto chosen = backend->desktop().chooseFile(chooser);
          std::printf("C %s\n", chosen ? chosen->c_str() : "!");
          std::fflush(stdout);
        });
      } else if (line == "Q") {
        break;
      }
    }
    loop.post([&] { loop.quit(); });
  });
  loop.run();
  input.join();
  return 0;
}
