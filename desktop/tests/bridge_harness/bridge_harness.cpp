// A program of the tests, never installed: the page bridge of a real controller served over
// loopback HTTP, so a browser driven by a test can show the page against a real engine folder.
//
//   pelorin-bridge-harness --engine FOLDER [--web FOLDER] [--site ADDRESS]
//
// Listens on 127.0.0.1 only, on a free port, and prints one line once it takes requests:
//   bridge http://127.0.0.1:<port>/ token <token>
// Every request but GET / carries the header X-Bridge-Token with that token; without it the
// answer is 403 and nothing runs.
//   GET /                    the page as the window is handed it (the web folder's page with
//                            the theme put in)
//   POST /bridge/<operation> body: the JSON list of arguments; answers the operation's record
//   GET /events              server-sent events, each a JSON object: {"script": TEXT} for what
//                            the program runs in the page (openPlace, copyText), {"load": true}
//                            when it loads the page again; "id" numbers them, and a reader
//                            that sends Last-Event-ID gets only those after it
//   POST /control            body {"picks": [[PATH...]...], "confirms": [BOOL...]}: answers for
//                            the next dialogs, in order; with none queued a dialog is closed
//                            without a choice and a question answered no
//   GET /calls               the JSON list of the operations called, in order
//   GET /opened              the JSON list of the web addresses handed to the browser and the
//                            files handed to the system's viewer (none is opened)
// HOME names the person's home folder and PATH the programs' search path, as for the program.
// The harness ends on SIGTERM or SIGINT, and when the process that started it ends.
#include <httplib.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/pelorin_desktop/app/page_parts.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/job_runs/health_sources.h"
#include "desktop/pelorin_desktop/platform/own_program.h"
#include "desktop/pelorin_desktop/tour/tour_rows.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "desktop/pelorin_desktop/window/page_html.h"
#include "desktop/pelorin_desktop/window/web_window.h"
#include "seal/platform/random_source.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* TOKEN_HEADER = "X-Bridge-Token";

std::string hex_of(const std::string& bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out.push_back(DIGITS[c >> 4]);
    out.push_back(DIGITS[c & 15]);
  }
  return out;
}

// Compares without stopping at the first difference.
bool same_token(const std::string& given, const std::string& token) {
  if (given.size() != token.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < token.size(); ++i) differ |= static_cast<unsigned char>(given[i] ^ token[i]);
  return differ == 0;
}

// What the harness's stand-in window was asked, shared by the window and the server.
struct Shared {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;  // each a JSON object's text; its number is its place + 1
  std::deque<desktop::window::Picked> picks;
  std::deque<bool> confirms;
  std::vector<std::string> calls;
  std::vector<std::string> opened;
  bool ending = false;

  void event(json data) {
    const std::lock_guard held(lock);
    events.push_back(data.dump());
    changed.notify_all();
  }
};

// The window as the bridge's operations see it: what it runs in the page goes out as events,
// and its dialogs answer from the queues the test fills.
class HarnessWindow : public desktop::window::WebWindow {
 public:
  explicit HarnessWindow(Shared& shared) : shared_(shared) {}
  void show() override {}
  void hide() override {}
  void destroy() override {}
  void run_script(const std::string& script) override { shared_.event({{"script", script}}); }
  void load_html(const std::string&) override { shared_.event({{"load", true}}); }
  void load_file(const fs::path&) override { shared_.event({{"load", true}}); }
  desktop::window::Picked pick_folder() override { return next_pick(); }
  desktop::window::Picked pick_open_file(const std::vector<desktop::window::FileType>&) override { return next_pick(); }
  desktop::window::Picked pick_save_file(const std::string&, const std::vector<desktop::window::FileType>&) override {
    return next_pick();
  }
  bool confirm(const std::string&, const std::string&) override {
    const std::lock_guard held(shared_.lock);
    if (shared_.confirms.empty()) return false;
    const bool yes = shared_.confirms.front();
    shared_.confirms.pop_front();
    return yes;
  }

 private:
  desktop::window::Picked next_pick() {
    const std::lock_guard held(shared_.lock);
    if (shared_.picks.empty()) return {};
    desktop::window::Picked picked = shared_.picks.front();
    shared_.picks.pop_front();
    return picked;
  }
  Shared& shared_;
};

struct Options {
  fs::path engine;
  fs::path web = HARNESS_WEB_DIR;
  std::string site;
};

std::optional<Options> read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (word == "--engine")
      options.engine = value;
    else if (word == "--web")
      options.web = value;
    else if (word == "--site")
      options.site = value;
    else
      return std::nullopt;
  }
  if (options.engine.empty()) return std::nullopt;
  return options;
}

void answer_json(httplib::Response& response, const json& body) {
  response.set_content(body.dump(), "application/json");
}

void serve_events(const httplib::Request& request, httplib::Response& response, Shared& shared) {
  std::size_t next = 0;
  if (request.has_header("Last-Event-ID")) {
    try {
      next = std::stoul(request.get_header_value("Last-Event-ID"));
    } catch (const std::exception&) {
      next = 0;
    }
  }
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream", [&shared, next](std::size_t, httplib::DataSink& sink) mutable {
        std::string out;
        {
          std::unique_lock held(shared.lock);
          // A quiet second keeps a comment going out, so a reader that left is noticed.
          shared.changed.wait_for(held, std::chrono::seconds(1),
                                  [&] { return shared.ending || shared.events.size() > next; });
          if (shared.ending) return false;
          for (; next < shared.events.size(); ++next)
            out += "id: " + std::to_string(next + 1) + "\ndata: " + shared.events[next] + "\n\n";
        }
        if (out.empty()) out = ": waiting\n\n";
        return sink.write(out.data(), out.size());
      });
}

int run(const Options& options) {
  const std::string token = hex_of(seal::secure_random_bytes(16));
  desktop::Engine engine(options.engine, desktop::EngineSettings{.keeps_answers = true});
  desktop::tour::load(engine);

  desktop::ControllerInputs inputs{.engine = {&engine, ""}};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') inputs.home = fs::path(home);
  if (const char* path = std::getenv("PATH")) inputs.guard.search.own = path;
  inputs.guard.home = inputs.home;
  inputs.parts = desktop::page_parts();
  const fs::path door_home = inputs.home.value_or(fs::path());
  desktop::Controller controller(std::move(inputs));

  Shared shared;
  desktop::window::ApiSettings settings;
  settings.site_address = options.site;
  settings.open_address = [&shared](const std::string& address) {
    const std::lock_guard held(shared.lock);
    shared.opened.push_back(address);
    return true;
  };
  settings.open_file = [&shared](const fs::path& file) {
    const std::lock_guard held(shared.lock);
    shared.opened.push_back(file.string());
    return true;
  };
  settings.wake_sources = desktop::runs::program_health_sources();
  // The Connect place's AI apps: their folders under the home folder, the door program the
  // entry names found beside this harness, as it is beside pelorin in the build folder.
  settings.door.platform = "linux";
  settings.door.folders = desktop::AppFolders{.home = door_home.string(), .appdata = {}, .localappdata = {}};
  settings.door.running.started = desktop::own_program_path();
  settings.door.running.current_folder = door_home;
  desktop::window::Api api(controller, settings);
  HarnessWindow window(shared);
  api.set_window(&window);

  httplib::Server server;
  server.set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
    if (request.method == "GET" && request.path == "/") return httplib::Server::HandlerResponse::Unhandled;
    if (same_token(request.get_header_value(TOKEN_HEADER), token)) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 403;
    response.set_content("the bridge token is missing or wrong\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Get("/", [&](const httplib::Request&, httplib::Response& response) {
    try {
      response.set_content(desktop::window::page_html(options.web, true, !options.site.empty()),
                           "text/html; charset=utf-8");
    } catch (const std::exception& e) {
      response.status = 500;
      response.set_content(std::string(e.what()) + "\n", "text/plain");
    }
  });
  server.Post(R"(/bridge/([A-Za-z0-9_]+))", [&](const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.matches[1];
    {
      const std::lock_guard held(shared.lock);
      shared.calls.push_back(name);
    }
    const json args = request.body.empty() ? json::array() : json::parse(request.body, nullptr, false);
    if (args.is_discarded()) {
      response.status = 400;
      answer_json(response, desktop::window::refusal("The operation's arguments must be a list."));
      return;
    }
    answer_json(response, api.call(name, args));
  });
  server.Get("/events", [&](const httplib::Request& request, httplib::Response& response) {
    serve_events(request, response, shared);
  });
  server.Post("/control", [&](const httplib::Request& request, httplib::Response& response) {
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
      response.status = 400;
      answer_json(response, desktop::window::refusal("The control body must be a JSON object."));
      return;
    }
    const std::lock_guard held(shared.lock);
    for (const json& pick : body.value("picks", json::array())) {
      desktop::window::Picked paths;
      for (const json& path : pick) paths.emplace_back(path.get<std::string>());
      shared.picks.push_back(std::move(paths));
    }
    for (const json& yes : body.value("confirms", json::array())) shared.confirms.push_back(yes.get<bool>());
    answer_json(response, {{"ok", true}});
  });
  server.Get("/calls", [&](const httplib::Request&, httplib::Response& response) {
    const std::lock_guard held(shared.lock);
    answer_json(response, shared.calls);
  });
  server.Get("/opened", [&](const httplib::Request&, httplib::Response& response) {
    const std::lock_guard held(shared.lock);
    answer_json(response, shared.opened);
  });

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "refused: the harness could not listen on 127.0.0.1\n";
    return 1;
  }
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::cout << "bridge http://127.0.0.1:" << port << "/ token " << token << std::endl;

  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  int caught = 0;
  sigwait(&stops, &caught);
  {
    const std::lock_guard held(shared.lock);
    shared.ending = true;
    shared.changed.notify_all();
  }
  server.stop();
  serving.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The stop signals wait for sigwait, in every thread the harness starts from here on.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // Never outlive the test that started it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  const std::optional<Options> options = read_options(argc, argv);
  if (!options) {
    std::cerr << "usage: pelorin-bridge-harness --engine FOLDER [--web FOLDER] [--site ADDRESS]\n";
    return 2;
  }
  try {
    return run(*options);
  } catch (const std::exception& e) {
    std::cerr << "refused: " << e.what() << "\n";
    return 1;
  }
}
