// The watcher's turns put the instruction files in place once a run; when that fails the
// failure is kept with the clock's time, shown in a light that is not green, and tried again
// only ten minutes later on the clock (or at once when the clock stands before it). Every rule
// of time runs on the injected clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "memory_store_fixture.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;

// A set-up folder whose instruction files were never put in place.
class SpineRetryTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    std::filesystem::create_directories(root() / "memory/facts");
    for (const templates::StartingFile& file : templates::FILES) {
      const std::string rel(file.path);
      const bool spine =
          std::find(templates::SPINE.begin(), templates::SPINE.end(), file.path) != templates::SPINE.end();
      if (!spine && !std::filesystem::exists(root() / rel))
        seal_now(engine(), rel, templates::render(file.text, "P", "A"), "setup");
    }
  }
  ControllerInputs inputs() {
    ControllerInputs given{.engine = {&engine(), ""}, .clock = &clock, .monotonic = [this] { return mono; }};
    given.note.write = [](Engine&, const SharedNote&) {};
    given.note.trusted = [](Engine&) { return std::optional<SharedNote>(); };
    return given;
  }
  // The words the light carries while the failure is kept.
  static bool tells_failure(const Status& status) {
    return status.reason().find(SPINE_FAILED_START) != std::string::npos &&
           status.reason().find(SPINE_FAILED_END) != std::string::npos;
  }
  std::size_t rows_of(const std::string& path) const {
    const std::vector<nlohmann::json> all = rows();
    return std::count_if(all.begin(), all.end(),
                         [&](const nlohmann::json& row) { return row.value("path", "") == path; });
  }
  void later(std::chrono::seconds by) {
    clock.set(clock.now() + by);
    mono += static_cast<double>(by.count());
  }
  FixedClock clock{std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())};
  double mono = 1000;
};

TEST_F(SpineRetryTest, AFailedPutInPlaceIsTriedAgainTenMinutesLater) {
  // An unfinished seal nobody can read stands in the way of every seal.
  put("seal_pending.json", "not a plan\n");
  Controller controller(inputs());
  controller.set_watching_here(true);
  controller.minute();
  EXPECT_FALSE(std::filesystem::exists(root() / "AGENTS.md"));
  EXPECT_TRUE(tells_failure(controller.check())) << controller.check().line();

  // Cleared by hand: the failure stays until its ten minutes have passed on the clock.
  std::filesystem::remove(root() / "seal_pending.json");
  later(599s);
  const Status waiting = controller.minute();
  EXPECT_FALSE(std::filesystem::exists(root() / "AGENTS.md"));
  EXPECT_NE(waiting.state(), State::GREEN);
  EXPECT_TRUE(tells_failure(controller.check())) << controller.check().line();

  later(1s);
  controller.minute();
  EXPECT_EQ(read("CLAUDE.md"), "@AGENTS.md\n");
  EXPECT_FALSE(read("AGENTS.md").empty());
  EXPECT_EQ(read("sealed/notes/AGENTS.md"), read("AGENTS.md"));
  EXPECT_EQ(rows_of("AGENTS.md"), 1u);
  EXPECT_EQ(rows_of("CLAUDE.md"), 1u);
  EXPECT_EQ(rows().back().value("by", ""), "setup");
  EXPECT_FALSE(tells_failure(controller.check())) << controller.check().line();
}

TEST_F(SpineRetryTest, AClockPutBackBeforeTheFailureTriesAgainAtOnce) {
  put("seal_pending.json", "not a plan\n");
  Controller controller(inputs());
  controller.set_watching_here(true);
  controller.minute();
  ASSERT_TRUE(tells_failure(controller.check()));
  std::filesystem::remove(root() / "seal_pending.json");
  clock.set(clock.now() - 1s);
  controller.minute();
  EXPECT_EQ(read("CLAUDE.md"), "@AGENTS.md\n");
  EXPECT_EQ(rows_of("AGENTS.md"), 1u);
  EXPECT_FALSE(tells_failure(controller.check())) << controller.check().line();
}

}  // namespace
}  // namespace desktop::testing
