// The gate over a store with a checkpoint: the checkpoint is compared with the ledger as
// evidence, no pin is let vouch for it, every row is read, and nothing beside it is written.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "../witnessed/witness_maker.h"
#include "seal/evidence/checkpoint_file.h"
#include "seal/gate/gate.h"
#include "seal/gate/gate_verify.h"
#include "seal/verify/verify_since.h"
#include "seal/witness/pin_step.h"

namespace seal::testing {
namespace {

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

class GateCheckpoint : public WitnessedStoreTest {
 protected:
  std::filesystem::path pins() const { return scratch_.path() / "pins"; }
  std::filesystem::path cp_folder() const {
    const auto p = scratch_.path() / "checkpoints";
    std::filesystem::create_directories(p);
    return p;
  }
  std::filesystem::path cp() const { return cp_folder() / "cp.json"; }
  std::filesystem::path decisions() {
    const auto p = scratch_.path() / "decisions";
    std::filesystem::create_directories(p);
    return p;
  }
  // Rows, a pin, a first checkpoint written by a verify since, a pin that records it (as a
  // runner round makes one), then later rows, a pin of them all and the witness's receipt of
  // that pin's head. Returns the checkpoint's size. The lock file the writing verify left
  // beside the checkpoint is taken away, so a test can see that the gate makes none.
  std::int64_t checkpointed_store(int later_rows) {
    write_rows(6);
    std::filesystem::create_directories(pins());
    pin(store(), PinOptions{.pins_folder = pins()});
    advance(std::chrono::seconds(60));
    const Outcome first = verify_since(store(), cp(), SinceOptions{.against_pins = pins()});
    EXPECT_TRUE(first.problems.empty());
    EXPECT_TRUE(first.advanced);
    marking_pin_ =
        pin(store(), PinOptions{.pins_folder = pins(), .checkpoint = first.pin_record()}).path.filename().string();
    write_rows(later_rows);
    advance(std::chrono::seconds(60));
    pin(store(), PinOptions{.pins_folder = pins()});
    receipt(static_cast<std::int64_t>(rows().size()), 1);
    std::filesystem::remove(checkpoint_lock_path(cp()));
    return Json::parse(read_text(cp()))["size"].get<std::int64_t>();
  }
  GateRequest request() {
    GateRequest r;
    r.root = store_root();
    r.pins = pins();
    r.checkpoint = cp();
    r.receipts = receipts();
    r.statement = statement();
    r.witness_key_id = witness_.key_id();
    r.decisions = decisions();
    return r;
  }
  std::string unusable(const GateRequest& r) {
    try {
      gate(r);
    } catch (const Unusable& e) {
      return e.what();
    }
    return "(no refusal)";
  }
  std::string marking_pin_;
};

TEST_F(GateCheckpoint, AVouchedCheckpointIsEvidenceOnlyEveryRowIsReadAndNothingIsWritten) {
  const std::int64_t at = checkpointed_store(4);
  const auto total = static_cast<std::int64_t>(rows().size());
  ASSERT_GT(total, at);
  const std::string bytes = read_text(cp());
  const auto stamp = std::filesystem::last_write_time(cp());
  const auto before = names_in(cp_folder());

  const Verdict v = gate(request());
  ASSERT_TRUE(v.allowed) << v.lines()[1];
  EXPECT_EQ(v.mode, FULL);
  EXPECT_EQ(v.rows, total);
  EXPECT_EQ(v.line().rfind("ALLOW rows=" + std::to_string(total) + " mode=full ms=", 0), 0u) << v.line();

  // The same verify as the gate runs it, on a store as a new process sees it: the pin that
  // records the checkpoint is named and not trusted, so the store's own readers read every
  // row, not only the ones after the checkpoint.
  StoreCore fresh(store_root(), [this] { return now_; });
  const GateVerify seen = gate_verify(fresh, VerifyOptions{.against_pins = pins(), .cadence = GATE_CADENCE_SECONDS},
                                      cp(), std::make_shared<std::atomic<bool>>(false));
  EXPECT_TRUE(seen.outcome.problems.empty());
  EXPECT_EQ(seen.outcome.size, total);
  EXPECT_EQ(fresh.verify_stats().rows, total);
  EXPECT_EQ(
      seen.checkpoint_lines,
      (std::vector<std::string>{"checkpoint: pin " + marking_pin_ +
                                    " records this checkpoint, but a pin is unsigned and vouches for nothing "
                                    "here; ran a full verify",
                                "checkpoint: left as it was at " + std::to_string(at) + " rows, nothing written"}));

  // The checkpoint is as it was, and nothing appeared beside it, not even its lock file.
  EXPECT_EQ(read_text(cp()), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(cp()), stamp);
  EXPECT_EQ(names_in(cp_folder()), before);
  EXPECT_FALSE(std::filesystem::exists(checkpoint_lock_path(cp())));
}

TEST_F(GateCheckpoint, ALockFileBesideTheCheckpointIsTakenAndLeftAsItWas) {
  checkpointed_store(2);
  write_text(checkpoint_lock_path(cp()), "");
  const std::string bytes = read_text(cp());
  const Verdict v = gate(request());
  EXPECT_TRUE(v.allowed) << v.lines()[1];
  EXPECT_EQ(read_text(cp()), bytes);
  EXPECT_EQ(names_in(cp_folder()), (std::set<std::string>{"cp.json", "cp.json.lock"}));
}

TEST_F(GateCheckpoint, ACheckpointThatDisagreesWithTheLedgerRefusesAndIsKept) {
  const std::int64_t at = checkpointed_store(3);
  Json object = Json::parse(read_text(cp()));
  const std::int64_t covered = object["bytes"].get<std::int64_t>();
  object["sha256"] = std::string(64, 'a');
  const std::string edited = encode_checkpoint(object);
  write_text(cp(), edited);

  const Verdict v = gate(request());
  EXPECT_FALSE(v.allowed);
  EXPECT_EQ(v.codes, std::vector<std::string>{"CHECKPOINT_MISMATCH"});
  ASSERT_EQ(v.problems.size(), 1u);
  EXPECT_EQ(v.problems[0].line(),
            "CHECKPOINT_MISMATCH: the checkpoint cp.json disagrees with the store, prefix bytes: the first " +
                std::to_string(covered) +
                " bytes of the ledger no longer hash to the value the checkpoint recorded, so a row before row " +
                std::to_string(at) + " changed; the lines after this one are a full verify");
  EXPECT_EQ(v.rows, static_cast<std::int64_t>(rows().size()));
  EXPECT_EQ(read_text(cp()), edited);
  EXPECT_FALSE(std::filesystem::exists(checkpoint_lock_path(cp())));

  // A file that is no checkpoint at all refuses with the same code, and is kept too.
  write_text(cp(), "not json\n");
  const Verdict unreadable = gate(request());
  EXPECT_EQ(unreadable.codes, std::vector<std::string>{"CHECKPOINT_MISMATCH"});
  EXPECT_EQ(read_text(cp()), "not json\n");
}

TEST_F(GateCheckpoint, WithoutPinsTheCheckpointIsNotReadAndTheStoreIsVerifiedInFull) {
  checkpointed_store(2);
  write_text(cp(), "not json\n");
  GateRequest r = request();
  r.pins.reset();
  const Verdict v = gate(r);
  EXPECT_EQ(v.codes, std::vector<std::string>{"NO_PINS"});
}

TEST_F(GateCheckpoint, TheCheckpointIsJudgedWhereItResolves) {
  checkpointed_store(1);
  // Reached through a link from outside, a file inside the pins folder is still inside it.
  const auto in_pins = pins() / "cp.json";
  std::filesystem::copy_file(cp(), in_pins);
  const auto link = scratch_.path() / "linked";
  std::filesystem::create_directory_symlink(pins(), link);
  GateRequest r = request();
  r.checkpoint = link / "cp.json";
  EXPECT_EQ(unusable(r), "the checkpoint " + r.checkpoint->string() + " is inside the pins folder " + pins().string() +
                             ", where seal never puts a file");
  std::filesystem::remove(in_pins);
  r.checkpoint = scratch_.path() / "absent.json";
  EXPECT_EQ(unusable(r), "there is no checkpoint file at " + r.checkpoint->string() +
                             "; verify --since writes one, the gate never does");
  r.checkpoint = cp_folder();
  EXPECT_EQ(unusable(r), "the checkpoint " + cp_folder().string() + " is not a file");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "absent.json"));

  // Inside the store root it is no evidence: the gate refuses with its own code.
  const auto in_store = store_root() / "cp.json";
  std::filesystem::copy_file(cp(), in_store);
  r.checkpoint = in_store;
  const Verdict v = gate(r);
  EXPECT_EQ(v.codes, std::vector<std::string>{"CHECKPOINT_INSIDE_STORE"});
}

}  // namespace
}  // namespace seal::testing
