// seal verify --since: the checkpoint written where none is, kept where one is, and the places
// and options it refuses.
#include <gtest/gtest.h>

#include "scratch_folder.h"
#include "seal/store/lock_folders.h"
#include "seal_run.h"

namespace seal::testing {
namespace {

// Runs seal verify with --since against a store in a scratch folder and compares the exit code,
// the output and the checkpoint file left on disk. A test first writes a note so that the ledger
// has a row, then names a checkpoint path, normally cp.json, which lies beside the store and not
// in it. Exit code 2 marks a refused command, 1 a verify that ran and found a problem, and 0 a
// verify that found none.
class SealVerifySinceCli : public ::testing::Test {
 protected:
  SealVerifySinceCli() : locks_(scratch_.path()) {}
  std::string root() const { return (scratch_.path() / "store").string(); }
  std::string cp() const { return (scratch_.path() / "cp.json").string(); }
  Ran verify(std::vector<std::string> more = {}) {
    std::vector<std::string> words = {"--root", root(), "verify"};
    words.insert(words.end(), more.begin(), more.end());
    return seal_run(words);
  }
  void write(const std::string& path, const std::string& text) {
    ASSERT_EQ(seal_run({"--root", root(), "write", path}, text).code, 0);
  }
  // Declared before locks_, whose constructor takes this folder's path: members are built in order
  // of declaration, so swapping the two would read a folder that is not built yet.
  ScratchFolder scratch_;
  LocksKeptIn locks_;
};

TEST_F(SealVerifySinceCli, WritesTheFirstCheckpointAndThenKeepsIt) {
  write("a.md", "one");
  auto first = verify({"--since", cp()});
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(first.out,
            "checkpoint: none at cp.json yet, ran a full verify\ncheckpoint: advanced to 1 row\nOK 0 problems\n");
  // Kept to show at the end that the second verify, with a new row 1 in the ledger, reports on the
  // checkpoint but does not rewrite it.
  const std::string written = read_text(cp());
  write("a.md", "two");
  auto second = verify({"--since", cp()});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(second.out,
            "checkpoint: no pins are compared in this verify, so no pin can vouch for the checkpoint; ran a full "
            "verify, give --against-pins to read only the new rows\n"
            "checkpoint: agrees with the store, rows 1 to 1 are new since it; left as it is, since only the witness "
            "runner replaces a checkpoint, so that the pin it makes next records the new one\n"
            "OK 0 problems\n");
  EXPECT_EQ(read_text(cp()), written);
}

TEST_F(SealVerifySinceCli, PlacesAndOptionsRefused) {
  write("a.md", "one");
  const std::string pins = (scratch_.path() / "pins").string();
  std::filesystem::create_directories(pins);
  auto in_pins = verify({"--since", pins + "/cp.json", "--pins", pins});
  EXPECT_EQ(in_pins.code, 2);
  EXPECT_EQ(in_pins.err, "refused: the checkpoint " + pins + "/cp.json is inside the pins folder " + pins +
                             ", where seal never puts a file\n");
  // This path is inside the store root as well as its pins folder, and no --pins is given. Code 2,
  // and not the 1 that a checkpoint elsewhere in the store gets, shows that the pins rule decides
  // first.
  auto in_default_pins = verify({"--since", root() + "/pins/cp.json"});
  EXPECT_EQ(in_default_pins.code, 2);
  auto in_store = verify({"--since", root() + "/cp.json"});
  EXPECT_EQ(in_store.code, 1);
  EXPECT_EQ(in_store.out,
            "checkpoint: refused, it must live outside the store root; ran a full verify\n"
            "CHECKPOINT_INSIDE_STORE: the checkpoint cp.json is inside the store root, where anyone who can change "
            "the store can change it too; a full verify was run instead and no checkpoint was written\n"
            "FAIL 1 problem\n");
  EXPECT_FALSE(std::filesystem::exists(root() + "/cp.json"));
  std::filesystem::create_directories(scratch_.path() / "r");
  write_text(scratch_.path() / "s.json", "{}");
  auto thin = verify({"--since", cp(), "--receipts", (scratch_.path() / "r").string(), "--statement",
                      (scratch_.path() / "s.json").string(), "--witness-key-id", std::string(64, 'a')});
  EXPECT_EQ(thin.code, 2);
  EXPECT_EQ(thin.err,
            "refused: --receipts and the thin interval line read every row, so they are not taken with --since in "
            "this build\n");
  auto bad_cadence = verify({"--since", cp(), "--cadence", "0"});
  EXPECT_EQ(bad_cadence.code, 2);
  // The two refused commands before this both named cp(), so a refusal must come before a
  // checkpoint is written.
  EXPECT_FALSE(std::filesystem::exists(cp()));
}

}  // namespace
}  // namespace seal::testing
