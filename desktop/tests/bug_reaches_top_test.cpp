// A bug of ours met inside a quick path that lives through the failures it expects: the hook
// stops the tool call and the light says it could not check, never green and never a crash;
// an expected failure there still leaves the answer to the full check.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "desktop/pelorin_desktop/app/check_text_front.h"
#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/sealing/seal_now.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"
#include "memory_store_fixture.h"

namespace desktop::testing {
namespace {

constexpr const char* HOOK_INPUT = R"({"session_id":"s1","tool_name":"Bash","tool_input":{"command":"ls"}})";

class BugReachesTopTest : public MemoryStoreTest {
 protected:
  // A folder set up as setup leaves it, so both answers start clean.
  void SetUp() override {
    MemoryStoreTest::SetUp();
    std::filesystem::create_directories(root() / "memory/facts");
    for (const templates::StartingFile& file : templates::FILES) {
      const std::string rel(file.path);
      if (!std::filesystem::exists(root() / rel))
        seal_now(engine(), rel, templates::render(file.text, "P", "A"), "setup");
    }
  }
  struct HookRun {
    int code = 0;
    std::string err;
  };
  HookRun hook() {
    std::istringstream input(HOOK_INPUT);
    ::testing::internal::CaptureStderr();
    const int code = check_text_main({"--hook"}, FoundEngine{&engine(), ""}, input);
    return {code, ::testing::internal::GetCapturedStderr()};
  }
  Status light() {
    return judge([&]() -> std::optional<Status> { return engine_status(engine()); });
  }
  std::string last_ring_result() {
    const std::vector<RingRow> rows = read_ring(&engine());
    return rows.empty() ? "" : rows.back().result;
  }
};

TEST_F(BugReachesTopTest, ABugFailsClosedAndTheLightCannotCheck) {
  // Without a fault both answers are clean, so what follows is the fault's doing.
  HookRun run = hook();
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_EQ(light().state(), State::GREEN);

  engine().kept().quick_check_fault = [] { throw std::logic_error("a bug of ours"); };
  run = hook();
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, "Pelorin CANNOT CHECK: a bug of ours\n");
  EXPECT_EQ(last_ring_result(), RING_CANNOT);
  EXPECT_EQ(light(), Status::amber("could not check: a bug of ours"));
}

TEST_F(BugReachesTopTest, AnExpectedFailureIsLeftToTheFullCheck) {
  const std::vector<std::function<void()>> faults = {
      [] { system_failure("the ledger could not be read"); },
      [] { throw std::system_error(std::make_error_code(std::errc::io_error)); },
  };
  for (const auto& fault : faults) {
    engine().kept().quick_check_fault = fault;
    const HookRun run = hook();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(last_ring_result(), RING_OK);
    EXPECT_EQ(light().state(), State::GREEN) << light().line();
  }
}

}  // namespace
}  // namespace desktop::testing
