#pragma once
// The self-test's runner (--self-test): every line the self-test says is printed and kept for
// the report file, which is written whole; the run's code is the self-test's, except that a run
// nobody could see and that left no report never passes. Nothing escapes it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

inline constexpr std::string_view SELF_TEST_TEMP_REPORT = "pelorin-self-test.txt";
inline constexpr std::string_view NEEDS_FILE_NAME = "the report needs a file name, not a folder";

// Where the self-test says each of its lines.
using LineSink = std::function<void(const std::string& line)>;
// One check: passes by returning, fails by raising. Its name is the one a failure line gives.
struct SelfCheck {
  std::string name;
  std::string passed;
  std::function<void()> run;
};
// The self-test as the runner runs it: says its lines, answers 0 when every check passed.
using SelfTest = std::function<int(const LineSink& say)>;

// Runs every check in order, "ok: " and its line for each that passes, "FAILED: {name}: {kind}:
// {message}" for each that fails, then "self test passed" or "self test failed: {n} of {all}
// checks"; 0 when every check passed, else 1. A failing check never stops the ones after it.
int self_test(const LineSink& say, const std::vector<SelfCheck>& checks);
// The checks this version has.
std::vector<SelfCheck> self_checks();

// The report's path: the file given, or SELF_TEST_TEMP_REPORT in the temporary folder.
std::filesystem::path self_test_report_path(const std::optional<std::filesystem::path>& report,
                                            const std::filesystem::path& temp_folder);

int run_self_test(const SelfTest& test, const std::optional<std::filesystem::path>& report,
                  const std::filesystem::path& temp_folder, const std::function<bool(std::string_view)>& printer = {});

}  // namespace desktop
