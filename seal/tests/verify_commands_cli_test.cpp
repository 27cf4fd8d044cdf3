// seal verify-proof and verify-bundle as a person runs them: a proof file, a packet, a
// bundle, each with the hosted witness's saved answers beside it, and the refusals.
#include <gtest/gtest.h>

#include "seal/contract/ledger_head.h"
#include "seal/exports/bundle.h"
#include "seal/exports/packet.h"
#include "seal/tests/seal_run.h"
#include "seal/tests/store_fixture.h"

namespace seal::testing {
namespace {

class VerifyCommandsCli : public StoreTest {
 protected:
  // Three notes make rows 0 to 2, which is why the expected lines speak of a head of 3 rows.
  void SetUp() override {
    for (const char* name : {"a.md", "b.md", "c.md"}) store().write(name, name);
  }
  std::filesystem::path at(const std::string& name) const { return scratch_.path() / name; }
  std::string root() const { return store_root().string(); }
  // A hosted witness's saved answer naming the head after n rows by the first 8 of its chain.
  std::filesystem::path answer(std::int64_t n) {
    // n must be from 1 to the number of rows, because the head after n rows takes its chain from
    // row n - 1. The file name is fixed, so a second call replaces the first answer; use each one
    // before asking for the next.
    const auto ledger = rows();
    const std::string chain = head_after(n, ledger[static_cast<std::size_t>(n - 1)])["chain"].get<std::string>();
    const Json a = {{"ok", true},
                    {"pin",
                     {{"namespace", "store"},
                      {"rows", n},
                      {"chain", chain.substr(0, 8)},
                      {"pinned_at", "2026-10-17T08:59:59Z"},
                      {"seq", 1}}},
                    {"public_record", "https://records.example/store/1"}};
    write_text(at("answer.json"), a.dump());
    return at("answer.json");
  }
};

TEST_F(VerifyCommandsCli, AProofFileIsCheckedAndRefusedByItsShape) {
  Ran proved = seal_run({"--root", root(), "prove", "1"});
  ASSERT_EQ(proved.code, 0) << proved.err;
  // Keeps the first line with its line ending. Left in, the OK line would make the saved file
  // something other than one JSON value.
  proved.out = proved.out.substr(0, proved.out.find('\n') + 1);  // the proof; the OK line follows it
  write_text(at("proof.json"), proved.out);
  Ran ran = seal_run({"verify-proof", at("proof.json").string()});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out, "OK row 1 is in the head of 3 rows\n");

  Json proof = Json::parse(proved.out);
  // Row 2 exists and the proof keeps its shape, but its hashes were made for row 1. That is a
  // failed check, with exit code 1 and a FAIL line on standard output, not a refusal.
  proof["index"] = 2;
  write_text(at("wrong.json"), proof.dump());
  ran = seal_run({"verify-proof", at("wrong.json").string()});
  EXPECT_EQ(ran.code, 1);
  EXPECT_EQ(ran.out, "FAIL the proof for row 2 does not lead to the head of 3 rows\n");

  // These never reach the check itself: each is refused with exit code 2 and a sentence on the
  // error output. The third names just the missing keys, as leaf and root are there, and the
  // fourth shows that a JSON true does not pass for 1. The last is one byte over 1 MiB and all
  // spaces, which is not JSON either, so its sentence shows that size is judged before parsing.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"{", "is not a proof: it is not JSON"},
      {"[]", "is not a proof: it is not a JSON object"},
      {R"({"leaf": "x", "root": "y"})", "is not a proof: it has no index, size, proof"},
      {R"({"leaf": "x", "index": true, "size": 1, "root": "y", "proof": []})",
       "is not a proof: its index is not a whole number from 0 up"},
      {R"({"leaf": "x", "index": 0, "size": -1, "root": "y", "proof": []})",
       "is not a proof: its size is not a whole number from 0 up"},
      {std::string(1048577, ' '), "is too large to be a proof"},
  };
  for (const auto& [text, sentence] : refused) {
    write_text(at("bad.json"), text);
    ran = seal_run({"verify-proof", at("bad.json").string()});
    EXPECT_EQ(ran.code, 2) << sentence;
    EXPECT_EQ(ran.err, "refused: " + at("bad.json").string() + " " + sentence + "\n");
  }
}

TEST_F(VerifyCommandsCli, HostedAnswersAreObservationsBesideAProofOrABundle) {
  const std::string proved = seal_run({"--root", root(), "prove", "0"}).out;
  write_text(at("proof.json"), proved.substr(0, proved.find('\n') + 1));
  Ran ran = seal_run({"verify-proof", at("proof.json").string(), "--hosted", answer(3).string()});
  EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
  // The hosted line comes before the verdict, and an answer that can be read leaves the verdict as
  // it was.
  EXPECT_TRUE(ran.out.ends_with("OK row 0 is in the head of 3 rows\n")) << ran.out;
  EXPECT_NE(ran.out.find("HOSTED"), std::string::npos) << ran.out;

  ran = seal_run({"verify-proof", at("proof.json").string(), "--hosted", at("missing.json").string()});
  // The proof is the one that passed above. An answer that was asked for but cannot be read turns
  // the whole run into a failure instead of being skipped.
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find("HOSTED_UNREADABLE: the hosted answer " + at("missing.json").string() + " cannot be read: "),
            std::string::npos)
      << ran.out;
  EXPECT_TRUE(ran.out.ends_with("FAIL a hosted answer given could not be read, or its receipt did not check out\n"));

  export_bundle(store(), at("b.zip"));
  // The answer names the head at 2 rows while the ledger has 3. An earlier head of the same ledger
  // is reported as AMBER and the exit code stays 0.
  ran = seal_run({"verify-bundle", at("b.zip").string(), "--hosted", answer(2).string()});
  EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
  EXPECT_NE(ran.out.find("AMBER HOSTED_OBSERVED: the hosted record names this ledger's head at 2 rows"),
            std::string::npos)
      << ran.out;
  ran = seal_run({"verify-bundle", at("b.zip").string(), "--hosted", at("missing.json").string()});
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find("HOSTED_UNREADABLE: the hosted answer "), std::string::npos) << ran.out;

  // A packet's check takes no hosted answer.
  write_packet(store(), "a.md", at("p.zip"));
  // The missing answer that failed the proof and the bundle changes nothing here.
  ran = seal_run({"verify-proof", at("p.zip").string(), "--hosted", at("missing.json").string()});
  EXPECT_EQ(ran.code, 0) << ran.out;
}

TEST_F(VerifyCommandsCli, PinsThatCameInsideTheBundleAreNoOutsideCheck) {
  const auto pins = scratch_.path() / "pins";
  std::filesystem::create_directories(pins);
  const auto ledger = rows();
  // A pin written by hand for the ledger as it stands: n is 3, the chain is that of the last row,
  // at index 2, and the root comes from the store's current head. It therefore agrees with the
  // bundle, and the test is about which pins are used and what is said of them.
  write_text(pins / "pin-20261017T090000000000Z.json",
             Json{{"at", "2026-10-17T09:00:00.000000Z"},
                  {"fold", nullptr},
                  {"tip", {{"n", 3}, {"chain", head_after(3, ledger[2])["chain"]}, {"root", store().head()["root"]}}}}
                 .dump());
  export_bundle(store(), at("b.zip"), {.pins = pins});
  // With no --pins, the pins inside the bundle are used. They agree, so the exit code is 0, but
  // the output has to say that they prove nothing from outside.
  Ran ran = seal_run({"verify-bundle", at("b.zip").string()});
  EXPECT_EQ(ran.code, 0) << ran.out;
  EXPECT_NE(ran.out.find("pins: checking against the 1 pin that came inside the bundle; whoever made the bundle chose "
                         "it, so this is not an outside check (give --pins DIR for one)\n"),
            std::string::npos)
      << ran.out;
  // The same folder given by --pins takes the place of the bundled pin, and the line says so. The
  // age limit of 1e12 seconds is over 31,000 years, so the fixed date in the pin cannot make it
  // stale whenever the test runs.
  ran = seal_run({"verify-bundle", at("b.zip").string(), "--pins", pins.string(), "--max-pin-age", "1e12"});
  EXPECT_EQ(ran.code, 0) << ran.out;
  EXPECT_NE(ran.out.find("pins: checking against the pins in " + pins.string() + ", not the 1 pin inside the bundle\n"),
            std::string::npos)
      << ran.out;
}

}  // namespace
}  // namespace seal::testing
