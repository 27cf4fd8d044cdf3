// The I Approve, Timeline and Memory places as the window is handed them: every element their
// scripts look up by id is in the assembled page once, and every operation they call is one
// the bridge has.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "desktop/pelorin_desktop/window/api.h"
#include "desktop/pelorin_desktop/window/page_html.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// The test folder's path must have no slash at its end: parent_path() of "desktop/tests/" drops
// just the slash, and the web folder would then be looked for under tests.
const fs::path PLACES_WEB = fs::path(DESKTOP_TEST_SOURCE_DIR).parent_path() / "pelorin_desktop" / "web";

// A script that cannot be opened comes back as empty text, not as an error, so the caller must
// check for that.
std::string place_script(const std::string& place) {
  std::ifstream in(PLACES_WEB / "places" / (place + ".js"), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Collects capture group 1 of each match, so a pattern needs at least one group. The set folds
// repeated lookups into one.
std::set<std::string> firsts_of(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.insert((*it)[1]);
  return found;
}

TEST(ApprovePlaces, ScriptsFindTheirElementsAndCallOnlyTheBridgesOperations) {
  const std::string page = window::page_html(PLACES_WEB, false);
  const window::OperationTable operations = window::all_operations();
  for (const std::string place : {"changes", "timeline", "memory"}) {
    const std::string script = place_script(place);
    ASSERT_FALSE(script.empty()) << place;
    EXPECT_NE(page.find("id=\"place-" + place + "\""), std::string::npos) << place;
    // Sees only literal ids in single quotes; an id put together at run time is not checked.
    const std::set<std::string> ids = firsts_of(script, std::regex(R"(byId\('([^']+)'\))"));
    EXPECT_FALSE(ids.empty()) << place;
    for (const std::string& id : ids) {
      const std::string attribute = "id=\"" + id + "\"";
      const std::size_t at = page.find(attribute);
      EXPECT_NE(at, std::string::npos) << place << ": " << id;
      // The second search starts one past the first hit. For a missing id, npos + 1 wraps to 0 and
      // finds nothing again, so only the line above reports it.
      EXPECT_EQ(page.find(attribute, at + 1), std::string::npos) << place << ": " << id << " is not alone";
    }
    // No closing bracket in the pattern, so calls with further arguments match too.
    const std::set<std::string> called = firsts_of(script, std::regex(R"((?:bridge|memoryAct)\('([a-z_]+)')"));
    EXPECT_FALSE(called.empty()) << place;
    for (const std::string& op : called) EXPECT_NE(operations.find(op), nullptr) << place << ": " << op;
  }
}

}  // namespace
}  // namespace desktop::testing
