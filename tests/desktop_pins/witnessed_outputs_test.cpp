// The proof bundle and the court packet over a record a real witness saw: receipts the test
// witness service signed for heads the built client pinned, and the witness's statement as the
// service keeps it, handed to the outputs as the pin side keeps them. Every file is checked by
// the seal program run as a person runs it.
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/outputs/outputs.h"
#include "pins_fixture.h"

namespace pins_testing {
namespace {

using desktop::outputs::KeptReceipts;
using desktop::outputs::Outputs;

std::string last_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const auto cut = text.rfind('\n');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

class WitnessedOutputs : public PinsFixture {
 protected:
  void SetUp() override {
    PinsFixture::SetUp();
    picked = top.path() / "picked";
    fs::create_directories(picked);
  }

  // Every receipt the client kept for the record, with the statement when asked for.
  KeptReceipts kept(bool with_statement) {
    KeptReceipts out;
    for (const auto& receipt : desktop::pins::receipts_for(engine, name))
      out.receipts[receipt.path.filename().string()] = read_file(receipt.path);
    if (with_statement) {
      std::string statement = *service->log().backend().read_statement();
      while (!statement.empty() && statement.back() == '\n') statement.pop_back();
      out.statement = statement;
    }
    out.witness_key_id = witness_id;
    out.ns = name;
    return out;
  }
  Outputs outputs(const KeptReceipts& receipts) {
    return Outputs(engine, {.clock = &clock, .assets = {}, .kept = [receipts](desktop::Engine&) { return receipts; }});
  }
  // The seal program's check of a file, as a person runs it.
  static desktop::ChildResult seal_check(const std::string& verb, const fs::path& file) {
    desktop::ChildRun run;
    run.program = {SEAL_PROGRAM, verb, file.string()};
    run.time_limit = std::chrono::minutes(2);
    run.null_input = true;
    return desktop::run_child(run);
  }
  std::int64_t note_row() { return static_cast<std::int64_t>(rows()->size()) - 1; }
  static Json receipt_of(const std::string& bytes) { return Json::parse(bytes); }

  desktop::FixedClock clock{std::chrono::system_clock::now()};
  fs::path picked;
};

TEST_F(WitnessedOutputs, ABundleCarriesTheReceiptsAndSaysWhoseTheyAre) {
  grow();
  pin_now();
  const auto made = outputs(kept(true)).make_proof(picked);
  ASSERT_TRUE(made["ok"].get<bool>()) << made.dump(2);
  EXPECT_EQ(made["receipts"], 1);
  EXPECT_EQ(made["witness"], "This bundle carries 1 receipt from the outside witness you set up, whose key id is " +
                                 witness_id +
                                 ". Each receipt is that witness's signed word that it saw your record as it stood at "
                                 "the time it gives.");
  EXPECT_TRUE(made["witness_file"].get<std::string>().ends_with("-witness.txt"));
  const desktop::ChildResult checked = seal_check("verify-bundle", made["file"].get<std::string>());
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  EXPECT_TRUE(last_line(checked.out).starts_with("OK")) << checked.out;

  // Kept without the witness's statement: still carried, with the sentence that says why they
  // cannot be checked from the bundle alone.
  const auto bare = outputs(kept(false)).make_proof(picked);
  EXPECT_EQ(bare["receipts"], 1);
  EXPECT_EQ(bare["witness"],
            made["witness"].get<std::string>() +
                " The witness's signed statement is not kept on this computer, so the receipts' signatures cannot be "
                "checked from the bundle alone; save it from your witness as witness_statement.json in the receipts "
                "folder of your engine folder, then make the bundle again.");
  EXPECT_NE(bare["file"], made["file"]);
}

TEST_F(WitnessedOutputs, APacketOfTheWitnessedPointSaysWhenTheWitnessReceivedIt) {
  grow();
  const std::int64_t row = note_row();
  const fs::path receipt = pin_now();
  const auto made = outputs(kept(true)).make_packet("notes.txt", picked / "tied");
  ASSERT_TRUE(made["ok"].get<bool>()) << made.dump(2);
  EXPECT_FALSE(made["amber"].get<bool>());
  EXPECT_EQ(made["index"], row);
  EXPECT_EQ(made["receipts"], 1);
  EXPECT_EQ(made["line"], "Made " + (picked / "tied.zip").string() + ": a court packet of notes.txt, ledger row " +
                              std::to_string(row) + ", with its proof to the record of " + std::to_string(row + 1) +
                              " rows. It was checked and it holds. Your outside witness received that record at " +
                              receipt_of(read_file(receipt))["received_at"].get<std::string>() + ".");
  const desktop::ChildResult checked = seal_check("verify-proof", picked / "tied.zip");
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
}

TEST_F(WitnessedOutputs, APacketWhoseWitnessSignedALaterPointIsKeptAmberWithItsPages) {
  grow();
  const std::int64_t row = note_row();
  desktop::seal_now(engine, "later.txt", "a row after the note's\n", "watcher");
  pin_now();
  const auto made = outputs(kept(true)).make_packet("notes.txt", picked / "untied");
  ASSERT_TRUE(made["ok"].get<bool>()) << made.dump(2);
  EXPECT_TRUE(made["amber"].get<bool>());
  EXPECT_EQ(made["file"], (picked / "untied.zip").string());
  EXPECT_EQ(made["index"], row);
  EXPECT_TRUE(made["problems"].empty()) << made.dump(2);
  EXPECT_EQ(made["line"],
            "Made " + (picked / "untied.zip").string() + ": a court packet of notes.txt, ledger row " +
                std::to_string(row) +
                ". Its files check out, but your outside witness signed a later point in the record, after rows this "
                "packet does not carry, so this packet alone cannot tie this row to that point or its time. A full "
                "bundle is needed to tie it: use Make a proof bundle.");
  EXPECT_EQ(made["pdf"], (picked / "untied.pdf").string());
  EXPECT_TRUE(fs::is_regular_file(picked / "untied.pdf"));
  EXPECT_TRUE(fs::is_regular_file(picked / "untied.zip"));

  // Kept receipts without the statement: the packet carries none, names what was left out, and
  // is taken away again.
  const auto bare = outputs(kept(false)).make_packet("notes.txt", picked / "bare");
  EXPECT_FALSE(bare["ok"].get<bool>());
  EXPECT_FALSE(bare["kept"].get<bool>());
  EXPECT_EQ(bare["receipts"], 0);
  EXPECT_FALSE(fs::exists(picked / "bare.zip"));
}

}  // namespace
}  // namespace pins_testing
