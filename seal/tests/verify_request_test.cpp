// Verify's decisions as the library makes them for every front door: the cadence bounds, the
// pins compared when asked and when not, and a store folder that is not there.
#include "seal/verify/verify_request.h"

#include <gtest/gtest.h>

#include "seal/core/problem_codes.h"
#include "seal/witness/pin_step.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

namespace fs = std::filesystem;

// Exercises the choices made around a verify: which cadences are accepted, which pins folder is
// compared, and what is answered for a missing store. The store tests ask pins_compared first and
// verify_answer afterwards on the same store, so the chosen folder and the resulting answer belong
// together.
TEST(VerifyRequestCadence, OnlyTightensAndStaysAboveZero) {
  // No cadence at all is no fault, and the upper bound is inclusive: 3600 passes while 3601 is too
  // loose.
  const std::vector<std::pair<std::optional<std::int64_t>, CadenceFault>> cases = {
      {std::nullopt, CadenceFault::none}, {1, CadenceFault::none},          {3600, CadenceFault::none},
      {0, CadenceFault::not_positive},    {-5, CadenceFault::not_positive}, {3601, CadenceFault::too_loose}};
  for (const auto& [cadence, fault] : cases) EXPECT_EQ(cadence_fault(cadence), fault) << cadence.value_or(-999);
}

class VerifyRequestTest : public StoreTest {};

TEST_F(VerifyRequestTest, TheStoresOwnPinsAreComparedEvenUnaskedButTheirLineOnlyWhenAsked) {
  store().write("a.md", "one");
  // This has to run before pin(), while the store has no pins of its own to compare.
  EXPECT_EQ(pins_compared(store(), {}), std::nullopt);
  pin(store());
  // Written after the pin, so the ledger has grown past it; growth alone must give no problem
  // below.
  store().write("b.md", "two");
  EXPECT_EQ(pins_compared(store(), {}), store_root() / "pins");
  EXPECT_EQ(pins_compared(store(), {.against_pins = true, .pins = fs::path("/elsewhere")}), fs::path("/elsewhere"));

  VerifyAnswer unasked = verify_answer(store(), {});
  EXPECT_TRUE(unasked.outcome.problems.empty());
  EXPECT_EQ(unasked.pin_status, std::nullopt);
  VerifyAnswer asked = verify_answer(store(), {.against_pins = true});
  EXPECT_TRUE(asked.outcome.problems.empty());
  ASSERT_TRUE(asked.pin_status);
  EXPECT_TRUE(asked.pin_status->starts_with("pins: newest pin ")) << *asked.pin_status;
}

TEST_F(VerifyRequestTest, AStoreFolderThatIsNotThereIsItsOneProblemEvenAgainstPins) {
  // Nothing creates this pins folder either, yet the missing store stays the single problem.
  VerifyAnswer answer = verify_answer(store(), {.against_pins = true, .pins = scratch_.path() / "pins"});
  ASSERT_EQ(answer.outcome.problems.size(), 1u);
  EXPECT_EQ(answer.outcome.problems[0].code, codes::EMPTY_STORE);
  EXPECT_EQ(answer.pin_status, std::nullopt);
  EXPECT_FALSE(fs::exists(store_root()));
}

}  // namespace
}  // namespace seal::testing
