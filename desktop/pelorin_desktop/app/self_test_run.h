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

#include "desktop/pelorin_desktop/app/entry_folders.h"
#include "desktop/pelorin_desktop/self_test/self_test.h"

namespace desktop {

inline constexpr std::string_view SELF_TEST_TEMP_REPORT = "pelorin-self-test.txt";
inline constexpr std::string_view NEEDS_FILE_NAME = "the report needs a file name, not a folder";

// The self-test as the runner runs it: says its lines, answers 0 when every check passed.
using SelfTest = std::function<int(const LineSink& say)>;

// The report's path: the file given, or SELF_TEST_TEMP_REPORT in the temporary folder.
std::filesystem::path self_test_report_path(const std::optional<std::filesystem::path>& report,
                                            const std::filesystem::path& temp_folder);

// What the checks are handed in this program: its folders, the window's page, whether the window
// library is here, and the hook lines of the running program.
self_testing::SelfTestSettings self_test_settings(EntryFolders& folders, const std::filesystem::path& temp);

int run_self_test(const SelfTest& test, const std::optional<std::filesystem::path>& report,
                  const std::filesystem::path& temp_folder, const std::function<bool(std::string_view)>& printer = {});

}  // namespace desktop
