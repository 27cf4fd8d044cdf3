// The checks over a fresh engine folder: setup, and the watcher's sealing.
#include <chrono>
#include <fstream>
#include <thread>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/self_test/self_checks_inside.h"
#include "desktop/pelorin_desktop/store/store_files.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"

namespace desktop::self_testing {
namespace {

namespace fs = std::filesystem;

constexpr double WAIT_SECONDS = 10.0;
constexpr auto LOOK_EVERY = std::chrono::milliseconds(50);

// A file that cannot be opened gives 0, and a last line without a line feed is counted as well.
std::size_t line_count(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// Looks every 0.05 seconds, for at most 10, until done() holds.
void wait_for(const std::function<bool()>& done) {
  // The steady clock keeps the limit right when the system time is changed. Nothing is returned on
  // a timeout, so each caller must test the outcome itself.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(WAIT_SECONDS);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(LOOK_EVERY);
}

// Stops the watcher however the check ends.
struct WatcherStop {
  // The value must be declared after the controller it refers to, so that it is destroyed first.
  // In check_sealing it stops a watcher already stopped by hand, so stop_watcher must accept a
  // second call.
  Controller& controller;
  ~WatcherStop() { controller.stop_watcher(); }
};

}  // namespace

// Follows the light through a folder's first steps: grey before setup, green after it, and red
// once a file is gone. In between, a second setup must neither create anything nor undo an edit.
std::string check_setup(const SelfTestSettings& settings) {
  const ScratchFolder scratch(settings.temp);
  ScratchEngine engine(scratch.path() / "Pelorin");
  expect(folder_light(engine).state() == State::GREY, "the folder before setup is not grey");
  const SetupReport first = set_up(engine);
  for (const templates::StartingFile& file : templates::FILES) {
    expect(fs::is_regular_file(engine.root() / file.path), "setup did not create " + std::string(file.path));
  }
  for (const std::string_view folder : templates::FOLDERS) {
    expect(fs::is_directory(engine.root() / folder), "setup did not create " + std::string(folder) + "/");
  }
  expect(!first.created.empty(), "setup created nothing");
  const Status fresh = folder_light(engine);
  expect(fresh.state() == State::GREEN, "fresh setup is not green: " + fresh.line());
  const std::string edit = "changed by the self test\n";
  write_text(engine.root() / "RESUME.md", edit);
  const SetupReport second = set_up(engine);
  // Names each file in the failure, joined by commas, so the message shows what was made again.
  if (!second.created.empty()) {
    std::string list;
    for (const std::string& made : second.created) list += (list.empty() ? "" : ", ") + made;
    throw CheckFailed("second setup created " + list);
  }
  expect(read_text(engine.root() / "RESUME.md") == edit, "second setup overwrote an edit");
  // Removed last, because the second setup has to find its files in place to create nothing.
  fs::remove(engine.root() / "MISTAKES.md");
  expect(folder_light(engine).state() == State::RED, "a removed MISTAKES.md was not red");
  return std::string(SETUP_LINE);
}

// Uses four folders in turn: one with a running watcher, a fresh one, a full copy of it that must
// stay green, and a copy without its ledger that must turn red.
std::string check_sealing(const SelfTestSettings& settings) {
  const ScratchFolder scratch(settings.temp);
  {
    ScratchEngine engine(scratch.path() / "Pelorin");
    set_up(engine);
    const fs::path ledger = engine.folder().ledger();
    // Setup has already sealed rows of its own, so only the growth from here is judged.
    const std::size_t before = line_count(ledger);
    Controller controller({.engine = {&engine, ""}});
    // Polling this often leaves room for about 200 looks within one wait of 10 seconds.
    controller.start_watcher({.poll_seconds = 0.05, .verify_seconds = 60.0});
    const WatcherStop stop{controller};
    for (int n = 0; n < 3; ++n) {
      write_text(engine.root() / "journal" / ("self-test-" + std::to_string(n) + ".md"),
                 "type: test " + std::to_string(n) + "\n");
    }
    // Accepts more than three new rows so that the wait ends; the exact count is tested
    // afterwards, where a fourth row fails.
    wait_for([&] { return line_count(ledger) >= before + 3 && controller.folder_status().state() == State::GREEN; });
    const Status sealed = controller.folder_status();
    expect(sealed.state() == State::GREEN, "three writes did not end green: " + sealed.line());
    expect(line_count(ledger) == before + 3, "three writes did not make three rows");

    const fs::path direct = engine.root() / "memory/facts/self-test-direct.md";
    write_text(direct, "written around pelorin memory\n");
    wait_for([&] { return !fs::exists(direct); });
    const Status aside = controller.refresh();
    expect(aside.state() == State::RED && aside.reason().find("set aside") != std::string::npos && !fs::exists(direct),
           "a direct memory write was not set aside: " + aside.line());

    // Changes the sealed copy, not the working file. The light may still be red from the step
    // before, so the name in the reason is what shows that this rewrite was noticed.
    write_text(engine.folder().sealed_copy("RESUME.md"), "rewritten behind the app\n");
    const Status rewritten = controller.refresh();
    expect(rewritten.state() == State::RED && rewritten.reason().find("RESUME.md") != std::string::npos,
           "a rewrite was not red: " + rewritten.line());
    controller.stop_watcher();
    expect(fs::exists(engine.folder().seal_log()), "no sealed log");
  }
  const fs::path fresh = scratch.path() / "Pelorin-fresh";
  {
    // The engine is closed at the end of this block, before the folder is copied.
    ScratchEngine engine(fresh);
    set_up(engine);
  }
  const fs::path copy = scratch.path() / "Pelorin-copy";
  // Links are copied as links, so the copy does not take in what they point to.
  fs::copy(fresh, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  {
    ScratchEngine engine(copy);
    const Status whole = folder_light(engine);
    expect(whole.state() == State::GREEN, "a full copy of the folder was not green: " + whole.line());
  }
  const fs::path without = scratch.path() / "Pelorin-without-ledger";
  fs::copy(fresh, without, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // Paths are gathered first and removed afterwards, because whether a running directory walk
  // notices removals is unspecified.
  std::vector<fs::path> ledgers;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(without)) {
    if (entry.path().filename() == LEDGER_NAME) ledgers.push_back(entry.path());
  }
  for (const fs::path& path : ledgers) fs::remove(path);
  // Walks again to prove that no ledger is left at any depth; otherwise the red light below would
  // show nothing about a missing one.
  bool holds = false;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(without)) {
    if (entry.path().filename() == LEDGER_NAME) holds = true;
  }
  expect(!holds, "the copy still holds a ledger");
  ScratchEngine engine(without);
  const Status deleted = folder_light(engine);
  // The word in the reason tells this red apart from a red with another cause.
  expect(deleted.state() == State::RED && deleted.reason().find("deleted") != std::string::npos,
         "a deleted ledger was not red: " + deleted.line());
  return std::string(SEALING_LINE);
}

}  // namespace desktop::self_testing
