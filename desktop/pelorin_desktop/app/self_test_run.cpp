/*
 * Gathers what the self-test's checks need from the entry folders, then runs the test under a
 * collector that prints and keeps its lines. The report's bytes are built only after the test has
 * ended, so what is said about the report itself reaches the printer but not the file. A throw
 * from the test and a failure to write the report are caught apart: the first becomes a kept line
 * and code 1, the second can change only a passing code.
 */
#include "desktop/pelorin_desktop/app/self_test_run.h"

#include <typeinfo>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "seal/platform/whole_file.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

}  // namespace

self_testing::SelfTestSettings self_test_settings(EntryFolders& folders, const fs::path& temp) {
  self_testing::SelfTestSettings settings{.temp = temp, .program = folders.program_folder()};
  // Without an engine folder the settings carry the reason instead, and the rest is filled in all
  // the same.
  const FoundEngine found = folders.engine();
  if (found.engine != nullptr) {
    settings.engine_folder = found.engine->root();
  } else {
    settings.engine_error = found.why;
  }
  settings.page = settings.program.folder / "web" / "index.html";
  // The lambda holds folders by reference, so folders must outlive the returned settings.
  settings.window_library = [&folders] { return folders.window_library(); };
  settings.page_actions = self_testing::page_actions;
  return settings;
}

fs::path self_test_report_path(const std::optional<fs::path>& report, const fs::path& temp_folder) {
  return report ? *report : temp_folder / SELF_TEST_TEMP_REPORT;
}

int run_self_test(const SelfTest& test, const std::optional<fs::path>& report, const fs::path& temp_folder,
                  const std::function<bool(std::string_view)>& printer) {
  std::vector<std::string> kept;
  // One line the printer answers true for is enough to count the run as seen.
  bool seen = false;
  const auto keep = [&](const std::string& line) {
    kept.push_back(line);
    if (printer ? printer(line) : say(line)) seen = true;
  };
  int code = 1;
  try {
    code = test(keep);
  } catch (const std::exception& e) {
    // The self test's top: any failure, a bug too, is kept in its report.
    keep("self test failed: " + kind_name(typeid(e)) + ": " + e.what());
    code = 1;
  } catch (...) {
    keep("self test failed: an unknown failure");
    code = 1;
  }
  // Declared outside the try so that the handler can name the path; it is still empty there only
  // if choosing the path threw.
  std::optional<fs::path> path;
  try {
    path = self_test_report_path(report, temp_folder);
    const fs::path name = path->filename();
    // With ec, a folder test that fails answers false instead of throwing, and the write below
    // then decides.
    std::error_code ec;
    if (name.empty() || name == "." || name == ".." || fs::is_directory(*path, ec))
      throw Error(ErrorKind::refused, std::string(NEEDS_FILE_NAME));
    std::string bytes;
    for (const std::string& line : kept) bytes += line + "\n";
    seal::WholeFileOptions options;
    options.temporary_name = name.string() + "." + random_hex(12) + ".tmp";
    seal::write_whole_file(*path, bytes, options);
    if (printer) {
      printer("report: " + path->string());
    } else {
      say("report: " + path->string());
    }
  } catch (...) {
    const std::exception& e = caught_expected();
    const std::string where = path ? path->string() : std::string("any folder");
    const std::string line = "the report could not be written to " + where + ": " + e.what();
    if (printer) {
      printer(line);
    } else {
      say(line);
    }
    // A run nobody could see that left no report never passes.
    if (!seen && code == 0) code = 1;
  }
  return code;
}

}  // namespace desktop
