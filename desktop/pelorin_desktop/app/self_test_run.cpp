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

// The status object's own promises: every state keeps its reason, and a check that raises or
// answers nothing is never green.
void check_status() {
  const auto expect = [](bool holds, const std::string& what) {
    if (!holds) throw std::logic_error(what);
  };
  expect(Status::green("fine").state() == State::GREEN, "a green is not green");
  for (const Status& status : {Status::amber("a"), Status::grey("g"), Status::red("r")}) {
    expect(status.state() != State::GREEN && !status.reason().empty(), "a state other than green lost its reason");
  }
  const Status raised = judge([]() -> std::optional<Status> { throw Error(ErrorKind::system, "broken"); });
  expect(raised.state() != State::GREEN, "a check that raised was green");
  const Status nothing = judge([]() -> std::optional<Status> { return std::nullopt; });
  expect(nothing.state() != State::GREEN, "a check that answered nothing was green");
}

}  // namespace

std::vector<SelfCheck> self_checks() {
  return {{"status", "status object: every state, and errors are never green", check_status}};
}

int self_test(const LineSink& say, const std::vector<SelfCheck>& checks) {
  std::size_t failed = 0;
  for (const SelfCheck& check : checks) {
    try {
      check.run();
      say("ok: " + check.passed);
    } catch (const std::exception& e) {
      // A check's top: the self test reports whatever a check met, a bug above all.
      ++failed;
      say("FAILED: " + check.name + ": " + kind_name(typeid(e)) + ": " + e.what());
    }
  }
  if (failed == 0) {
    say("self test passed");
    return 0;
  }
  say("self test failed: " + std::to_string(failed) + " of " + std::to_string(checks.size()) + " checks");
  return 1;
}

fs::path self_test_report_path(const std::optional<fs::path>& report, const fs::path& temp_folder) {
  return report ? *report : temp_folder / SELF_TEST_TEMP_REPORT;
}

int run_self_test(const SelfTest& test, const std::optional<fs::path>& report, const fs::path& temp_folder,
                  const std::function<bool(std::string_view)>& printer) {
  std::vector<std::string> kept;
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
  std::optional<fs::path> path;
  try {
    path = self_test_report_path(report, temp_folder);
    const fs::path name = path->filename();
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
