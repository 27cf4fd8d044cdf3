#pragma once
// Each of the nine checks, for the list that orders them.
#include <string>

#include "desktop/pelorin_desktop/self_test/scratch_folder.h"
#include "desktop/pelorin_desktop/self_test/self_test.h"
#include "desktop/pelorin_desktop/status/status.h"

namespace desktop::self_testing {

std::string check_status();
std::string check_tray(const SelfTestSettings& settings);
std::string check_window(const SelfTestSettings& settings);
std::string check_setup(const SelfTestSettings& settings);
std::string check_sealing(const SelfTestSettings& settings);
std::string check_pages(const SelfTestSettings& settings);
std::string check_connect(const SelfTestSettings& settings);
std::string check_own_files(const SelfTestSettings& settings);
std::string check_engine_path(const SelfTestSettings& settings);

// The page file's text.
std::string page_text(const SelfTestSettings& settings);

}  // namespace desktop::self_testing
