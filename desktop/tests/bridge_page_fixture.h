#pragma once
// The page bridge over a controller of a set-up, connected engine folder with the page actions'
// parts, a window whose dialogs the test answers, and an opener that records the files handed to
// the system's viewer instead of starting one.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/app/page_parts.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "dialog_window.h"

namespace desktop::testing {

class BridgePageTest : public ControllerGuardTest {
 protected:
  ControllerInputs page_inputs() {
    ControllerInputs given = inputs();
    given.documents = home.path() / "Documents";
    given.parts = page_parts();
    given.assets = std::filesystem::path(DESKTOP_TEST_SOURCE_DIR) / ".." / "pelorin_desktop" / "assets";
    return given;
  }
  // The bridge over the controller, with the test's window handed over (or none).
  std::unique_ptr<window::Api> bridge(Controller& controller, bool with_window = true) {
    window::ApiSettings settings;
    settings.open_file = [this](const std::filesystem::path& file) {
      opened.push_back(file);
      return viewer_takes;
    };
    auto api = std::make_unique<window::Api>(controller, settings);
    if (with_window) api->set_window(&dialogs);
    return api;
  }
  std::filesystem::path out_folder() {
    const std::filesystem::path out = home.path() / "out";
    std::filesystem::create_directories(out);
    return out;
  }
  // The names in a folder, sorted; none when it is not there.
  static std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static void write_file(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }

  DialogWindow dialogs;
  std::vector<std::filesystem::path> opened;
  bool viewer_takes = true;
};

}  // namespace desktop::testing
