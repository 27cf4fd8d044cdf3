// The kept pin state and the standing of the receipts, over engine folders made by setup and
// receipts the test witness service signed for pins the built client sent; the few receipts the
// service cannot make come from odd_receipts.py. The expected bytes of the state files were
// worked out with python3's json.
#include <chrono>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_state/attempt_note.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/pin_state/read_back.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/pin_state/standing.h"
#include "pins_fixture.h"

namespace pins_testing {
namespace {

using namespace desktop::pins;
using namespace std::chrono_literals;

// A chain of the right length that serves for heads the test record does not hold.
const std::string CHAIN(64, 'a');

Json head_json(std::int64_t n, const std::string& chain = CHAIN) {
  return {{"chain", chain}, {"kind", "head"}, {"n", n}, {"v", 1}};
}

// The sentence a call refuses with ("" when it does not).
template <class F>
std::string refusal(F&& f) {
  // Only desktop::Error is turned into text; any other exception passes through and fails the
  // test.
  try {
    f();
  } catch (const desktop::Error& e) {
    return e.what();
  }
  return "";
}

// Tests here arrange the engine folder through the fixture's record and witness, then ask judge()
// for the standing. That is computed anew from the files on each call, so a test can change one
// file and judge again.
class PinState : public PinsFixture {
 protected:
  // The standing, the times in words in UTC, the clock at the witness's time.
  Standing judge(bool ours = false) {
    StandingOptions options;
    // An offset of zero for every time keeps sentences such as "at 12:00 PM" the same whatever
    // zone the machine is in.
    options.zone = [](std::int64_t) { return 0; };
    // Naming the test service's address and key id here makes it count as the built-in witness,
    // whose pins need a read back as well as a receipt.
    if (ours) options.ours = {service->base(), witness_id};
    return standing(engine, desktop::FixedClock(witness_now), options);
  }
  // A pin of the record as it stands, after a row more, with the count and the kept head
  // sealed by the pin as Pin now seals them.
  fs::path pinned_as_pin_now() {
    grow();
    // The head is taken before anything is sealed, because sealing adds rows to the record: a head
    // read afterwards would not be the one pinned.
    const Json head = head_of();
    const fs::path receipt = pin(head);
    // The number comes from the receipt, so this can only follow the pin. Sealing as "pin" matters
    // too, since a count sealed by the agent or the watcher is not believed.
    save_high(engine, name, receipt_seq(receipt), "pin");
    save_head(engine, name, head, "pin");
    return receipt;
  }
  static std::int64_t receipt_seq(const fs::path& receipt) {
    // Reads the number inside the receipt rather than the one in its file name; the two can differ
    // in files that the tests make up.
    return Json::parse(read_file(receipt))["witness_seq"].get<std::int64_t>();
  }
  std::string file_of(std::int64_t seq) const { return name + "." + std::to_string(seq) + ".json"; }
  std::string public_key() const {
    const witness::Bytes key = service->public_key();
    return std::string(key.begin(), key.end());
  }
  static Json head_in_receipt(const fs::path& receipt) { return Json::parse(read_file(receipt))["head"]; }
  // The place varies between "are gone" and "go only to number N"; the rest of the sentence is the
  // same for both ways of falling short of the count.
  std::string taken_out(const std::string& where, std::int64_t count) const {
    return "the receipts in receipts/ " + where + ", but the app sealed that it kept number " + std::to_string(count) +
           ": receipts were taken out, or the witness started its log again. If you did not reset or replace the "
           "witness, someone took receipts out of the engine folder. " +
           std::string(AGAIN);
  }
};

// ---- the count and the receipts kept ----

TEST_F(PinState, NoReceiptsWhereTheAppSealedItKeptSomeIsRed) {
  save_witness_settings();
  // With settings but no pin and no count the standing is empty, so the red below comes from the
  // sealed count alone.
  EXPECT_TRUE(judge().empty());
  save_high(engine, name, 3, "pin");
  EXPECT_EQ(judge().disagrees, taken_out("are gone", 3));
}

TEST_F(PinState, ReceiptsThatStopShortOfTheCountAreRedAndAKeptHeadIsAsked) {
  save_witness_settings();
  // Each round adds a row first, so the five pins are of five different heads and leave receipts 1
  // to 5.
  for (int i = 0; i < 5; ++i) {
    grow();
    pin_now();
  }
  ASSERT_EQ(receipts_for(engine, name).size(), 5u);
  // The count says 7 while the highest receipt is 5, so two numbers are unaccounted for.
  save_high(engine, name, 7, "pin");
  EXPECT_EQ(judge().disagrees, taken_out("go only to number 5", 7));

  // With the count equal to the top receipt the red goes and the pin time shows, but the missing
  // kept head is still a problem.
  save_high(engine, name, 5, "pin");
  Standing kept = judge();
  EXPECT_EQ(kept.disagrees, "");
  EXPECT_EQ(kept.pinned, witness_now);
  EXPECT_EQ(kept.problem,
            "the last head the witness took is not kept on this computer (pinning_head.json is missing), so an older "
            "record could be pinned unnoticed; press Pin now to keep it");
  // The kept head is taken from the newest receipt; with count and head both in place nothing is
  // left to report.
  save_head(engine, name, Json::parse(read_file(receipts_for(engine, name).back().path))["head"], "pin");
  EXPECT_EQ(judge().problem, "");
}

TEST_F(PinState, AFileNamedLikeAReceiptThatIsNotOneIsAmberAndStillCountsAsTheTop) {
  save_witness_settings();
  pinned_as_pin_now();
  // The name has the form of receipt 9 but the content lacks the fields, so this is a problem and
  // not a disagreement.
  write_file(engine / "receipts" / file_of(9), R"({"kind": "receipt"})");
  Standing one_bad = judge();
  EXPECT_EQ(one_bad.disagrees, "");
  EXPECT_EQ(one_bad.problem.rfind("the receipt " + file_of(9) + " is not a receipt: field ", 0), 0u) << one_bad.problem;
  // One unreadable receipt withholds the pin time, although the genuine receipt beside it is still
  // good.
  EXPECT_FALSE(one_bad.pinned);
  write_file(engine / "receipts" / file_of(10), "junk");
  EXPECT_EQ(judge().problem.rfind("the receipt " + file_of(9) + " is not a receipt: ", 0), 0u);
  // The sentence quotes the first bad file and only counts the others; " (and 1 more)" is 13
  // characters long.
  EXPECT_EQ(judge().problem.substr(judge().problem.size() - 13), " (and 1 more)");
  // The top number is read from the file names, so the junk file numbered 10 satisfies a count of
  // 10, while a count of 11 is one too many.
  save_high(engine, name, 10, "pin");
  EXPECT_EQ(judge().disagrees, "");
  save_high(engine, name, 11, "pin");
  EXPECT_EQ(judge().disagrees, taken_out("go only to number 10", 11));
}

TEST_F(PinState, ReceiptsThatGoBackwardsAreRed) {
  save_witness_settings();
  // Ten more rows make sure that the record really holds rows 5, 8 and 10, which the receipts
  // below name.
  grow(10);
  pin(head_of(5));  // the first: the client keeps the witness's key beside it
  // Each of these receipts matches the record on its own. Only their order is wrong: number 4 is
  // for row 10 and the later number 5 for row 8.
  odd_receipts(
      {{file_of(4),
        {{"head", head_of(10)}, {"namespace", name}, {"received_at", "2026-05-06T12:01:00Z"}, {"witness_seq", 4}}},
       {file_of(5),
        {{"head", head_of(8)}, {"namespace", name}, {"received_at", "2026-05-06T12:02:00Z"}, {"witness_seq", 5}}}});
  EXPECT_EQ(judge().disagrees, "the witness's receipts go backwards: " + file_of(5) + " carries a later number than " +
                                   file_of(4) + " but is for an older record. " + std::string(AGAIN));
}

TEST_F(PinState, AReceiptForRowsTheRecordDoesNotHoldIsRed) {
  save_witness_settings();
  // Five rows past the end. The witness signs the head all the same, so the mismatch can only be
  // found by holding the receipt against the record.
  const std::int64_t beyond = static_cast<std::int64_t>(rows()->size()) + 5;
  pin(head_json(beyond));
  EXPECT_EQ(judge().disagrees, "the pin the witness took at 12:00 PM does not match your record: row " +
                                   std::to_string(beyond) + " of the record is not what was pinned");
  // Another chain where the record holds the rows.
  grow(3);
  // Sealing a count of zero in the person's name goes through without a refusal.
  EXPECT_EQ(refusal([&] { save_high(engine, name, 0, "person"); }), "");
}

TEST_F(PinState, AReceiptOfAnotherRecordAtTheSameRowIsRed) {
  save_witness_settings();
  grow();
  // The pinned row number is the record's last, so the row exists and only its chain differs:
  // agreement on the number is not enough.
  const std::int64_t n = static_cast<std::int64_t>(rows()->size());
  pin(head_json(n, std::string(64, 'b')));
  EXPECT_EQ(judge().disagrees, "the pin the witness took at 12:00 PM does not match your record: row " +
                                   std::to_string(n) + " of the record is not what was pinned");
}

TEST_F(PinState, ThePinsOwnRowsDoNotStopCoversNow) {
  save_witness_settings();
  const fs::path receipt = pinned_as_pin_now();
  // The verdict is sealed after the count and the kept head, so the record has grown since the
  // pinned head by the pin's own rows alone.
  save_verified(engine, name, head_in_receipt(receipt), AGREES, witness_now);
  const Standing covered = judge();
  EXPECT_EQ(covered.covers_now, receipt.filename().string());
  EXPECT_EQ(covered.covers_head, Json::parse(read_file(receipt))["head"]);
  EXPECT_EQ(covered.pinned, witness_now);
  EXPECT_EQ(covered.problem, "");
  EXPECT_EQ(covered.clock_off, 0);
  // A row of the record's own after them is not covered.
  grow();
  // A further row ends the cover but not the pin: the time the witness took it still shows.
  const Standing grown_since = judge();
  EXPECT_EQ(grown_since.covers_now, "");
  EXPECT_EQ(grown_since.pinned, witness_now);
}

TEST_F(PinState, TheClockOfThisComputerAtThePinIsComparedWithTheWitnesss) {
  save_witness_settings();
  pinned_as_pin_now();
  const Json head = Json::parse(read_file(receipts_for(engine, name).back().path))["head"];
  // Writes the note of a pin whose time on this computer is off from the witness's by the given
  // amount; the receipt itself stays the same.
  const auto pin_file = [&](const std::string& file, std::chrono::seconds off, const Json& of) {
    write_file(engine / "pins" / file,
               Json{{"at", desktop::utc_micro_text(witness_now + off)}, {"head", of}, {"kind", "pin"}}.dump());
  };
  EXPECT_EQ(judge().clock_off, 0);
  pin_file("pin-1.json", 11min, head);
  EXPECT_EQ(judge().clock_off, 11);
  // Ten minutes is still tolerated and gives 0, whereas the 11 minutes above were reported.
  pin_file("pin-1.json", 10min, head);
  EXPECT_EQ(judge().clock_off, 0);
  // A clock that is behind counts like one ahead: 11 minutes 29 seconds the other way rounds to
  // 11, without a sign.
  pin_file("pin-1.json", -11min - 29s, head);
  EXPECT_EQ(judge().clock_off, 11);
  // Half a minute over rounds to the even minute; the latest of two pins of the head counts,
  // and a pin of another head none.
  pin_file("pin-2.json", 12min + 30s, head);
  // 12.5 minutes lies halfway between 12 and 14 on the even side of 12, so it gives 12; 13.5
  // further down gives 14.
  EXPECT_EQ(judge().clock_off, 12);
  pin_file("pin-3.json", 60min, head_json(1));
  pin_file("pin-4.json", 13min + 30s, head);
  EXPECT_EQ(judge().clock_off, 14);
  // The difference is reported on its own and does not become a problem of the pin.
  EXPECT_EQ(judge().problem, "");
}

TEST_F(PinState, ACountIsBelievedOnlyAsPinNowOrThePersonSealedIt) {
  save_witness_settings();
  pinned_as_pin_now();
  // The same bytes that the pin sealed, so in the cases below only the name of the sealer changes.
  const std::string count = high_bytes(name, 1);
  const std::string cannot = "the count of receipts kept cannot be believed: ";
  const std::string again = ". " + std::string(AGAIN);
  desktop::seal_now(engine, "pinning_high.json", count, "agent");
  EXPECT_EQ(judge().disagrees,
            cannot + "pinning_high.json was last sealed by agent, not by the app's Pin now or by you" + again);
  // The person approves the agent's count as it stands.
  desktop::seal_now(engine, "pinning_high.json", std::nullopt, "person");
  EXPECT_EQ(judge().disagrees, "");
  // The same bytes sealed again by the watcher.
  desktop::seal_now(engine, "pinning_high.json", count, "watcher");
  EXPECT_EQ(judge().disagrees,
            cannot + "pinning_high.json was last sealed by watcher, not by the app's Pin now or by you" + again);
  // Puts a believed seal back first, so that the next refusal is due to the changed file and not
  // to the watcher's seal.
  save_high(engine, name, 1, "pin");
  write_file(engine / "pinning_high.json", high_bytes(name, 0));
  EXPECT_EQ(judge().disagrees, cannot + "pinning_high.json changed outside the app and is not approved" + again);
  // The sealed copy still says 1, whatever the live file says now.
  EXPECT_EQ(sealed_high(engine, name), 1);
  // The live file is read as it stands, with no regard to the seal; sealed_high and read_high
  // therefore part ways here, 1 against 0.
  EXPECT_EQ(read_high(engine, name), 0);
  // Deleting the count must not pass for never having had one: the sealed copy remains, so the
  // standing turns red.
  fs::remove(engine / "pinning_high.json");
  EXPECT_EQ(judge().disagrees, cannot + "pinning_high.json or its sealed copy cannot be read" + again);
}

TEST_F(PinState, ACountNeverSealedOrForAnotherName) {
  save_witness_settings();
  grow();
  // This pin leaves a receipt but no sealed count, which is why the file written next is one the
  // app never sealed.
  pin_now();
  write_file(engine / "pinning_high.json", high_bytes(name, 1));
  EXPECT_EQ(judge().disagrees,
            "the count of receipts kept cannot be believed: pinning_high.json is there but was "
            "never sealed by the app. " +
                std::string(AGAIN));
  // The count is properly sealed but belongs to another name, so for this record it reads as 0 and
  // claims nothing.
  save_high(engine, name + "-other", 9, "pin");
  EXPECT_EQ(read_high(engine, name), 0);
  EXPECT_EQ(sealed_high(engine, name), 0);
  EXPECT_EQ(judge().disagrees, "");
  // Takes the bytes directly, with no engine folder and no seal, and gives the number when the
  // names match.
  EXPECT_EQ(high_in(high_bytes("other", 4), "other"), 4);
}

TEST_F(PinState, ADamagedCountIsNeverAnEmptyStanding) {
  save_witness_settings();
  // The values are near misses of a good count: true and 1.0 could pass for 1 under a loose number
  // check, and -1 is whole but below zero.
  const std::vector<std::string> damaged = {
      "not json",
      R"({"namespace": ")" + name + R"(", "v": 2, "witness_seq": 1})",
      R"({"namespace": ")" + name + R"(", "v": 1, "witness_seq": true})",
      R"({"namespace": ")" + name + R"(", "v": 1, "witness_seq": -1})",
      R"({"namespace": ")" + name + R"(", "v": 1, "witness_seq": 1.0})",
      R"({"namespace": 7, "v": 1, "witness_seq": 1})",
      R"([1])",
  };
  // The first round has no receipts, where ignoring a damaged count would leave the standing
  // empty. The second adds a good pin, where ignoring it would leave the pin time showing.
  for (const bool receipts : {false, true}) {
    if (receipts) pinned_as_pin_now();
    for (const std::string& bytes : damaged) {
      for (const bool sealed : {false, true}) {
        if (sealed) {
          // Sealed as "pin", so the sealer is acceptable and the refusal has to come from the
          // bytes themselves.
          desktop::seal_now(engine, "pinning_high.json", bytes, "pin");
        } else {
          write_file(engine / "pinning_high.json", bytes);
        }
        const Standing judged = judge();
        // Which of the two fields speaks depends on the damage and on the seal; what must never
        // happen is that both stay empty.
        EXPECT_FALSE(judged.problem.empty() && judged.disagrees.empty()) << bytes << " sealed " << sealed;
        EXPECT_FALSE(judged.pinned) << bytes;
        if (sealed) {
          // Once the damaged bytes are sealed they are a problem that begins with the file's name,
          // and not a disagreement over who sealed them.
          EXPECT_EQ(judged.problem.rfind("pinning_high.json ", 0), 0u) << judged.problem;
        }
      }
    }
  }
}

// ---- each receipt checked again ----

TEST_F(PinState, EachReceiptRefusalInItsOrder) {
  save_witness_settings();
  grow();
  const fs::path good = pin_now();
  const std::string bytes = read_file(good);
  const Json receipt = Json::parse(bytes);
  const fs::path receipts = engine / "receipts";
  struct Case {
    std::string file;
    std::string sentence;
  };
  // Filled in ascending receipt number, since the last loop compares it place by place with the
  // list of bad receipts.
  std::vector<Case> cases;
  const auto put = [&](std::int64_t seq, const std::string& content, const std::string& sentence) {
    write_file(receipts / file_of(seq), content);
    cases.push_back({file_of(seq), sentence});
  };
  const auto opening = [&](std::int64_t seq) { return "the receipt " + file_of(seq); };
  put(11, "{\"head\": ", opening(11) + " cannot be read: receipt: is not valid JSON");
  // Five thousand spaces are not JSON either; the sentence about the size shows that the length is
  // checked before the parsing.
  put(12, std::string(5000, ' '), opening(12) + " cannot be read: receipt: is larger than 4096 bytes");
  put(13, R"({"kind": "receipt", "v": 1})", opening(13) + " is not a receipt: field head: the field is missing");
  // One leading space leaves the parsed receipt equal, so only a comparison of the exact bytes can
  // refuse it.
  put(14, " " + bytes, opening(14) + " is not exactly the bytes the witness signed");
  // Both are signed over their own content. Number 15 names another record, and number 16 has the
  // right name but is signed with a different seed.
  odd_receipts(
      {{file_of(15),
        {{"head", receipt["head"]},
         {"namespace", "other"},
         {"received_at", "2026-05-06T12:00:00Z"},
         {"witness_seq", 15}}},
       {file_of(16),
        {{"head", receipt["head"]}, {"namespace", name}, {"received_at", "2026-05-06T12:00:00Z"}, {"witness_seq", 16}},
        STRANGER_SEED}});
  cases.push_back({file_of(15), opening(15) + " is for another name, other"});
  cases.push_back({file_of(16), opening(16) + " is signed by another witness than the one trusted"});
  Json forged = receipt;
  std::string sig = forged["sig"];
  // Chosen so that the character always changes: a 0 becomes 1 and anything else becomes 0.
  sig[0] = sig[0] == '0' ? '1' : '0';
  forged["sig"] = sig;
  // Written in canonical form, so the forged receipt gets past the check of the bytes and fails
  // only at the signature.
  put(17, seal::pin_evidence::canonical_bytes(forged), opening(17) + " does not verify under the witness's key");
  // A genuine receipt copied to the name of number 18: its signature holds, but the number it
  // carries is not the one in its name.
  put(18, bytes,
      opening(18) + " is named for another place in the witness's log than the one it carries, " +
          std::to_string(receipt["witness_seq"].get<std::int64_t>()));
  // A link is refused even though it leads to the good receipt. The empty sentence marks the one
  // case where only the beginning of the message is compared.
  fs::create_symlink(good, receipts / file_of(19));
  cases.push_back({file_of(19), ""});

  for (const Case& c : cases) {
    try {
      read_receipt(receipts / c.file, public_key(), witness_id, name);
      // Reached only if the receipt was accepted, as a refusal leaves by the exception.
      ADD_FAILURE() << c.file << " was read";
    } catch (const PinError& e) {
      EXPECT_EQ(e.step(), "receipt");
      if (c.sentence.empty()) {
        EXPECT_EQ(std::string(e.what()).rfind(opening(19) + " cannot be read: ", 0), 0u) << e.what();
      } else {
        EXPECT_EQ(e.what(), c.sentence);
      }
    }
  }
  EXPECT_EQ(read_receipt(good, public_key(), witness_id, name), receipt);
  // Going over the whole folder does not stop at a bad receipt: the good one is returned and each
  // of the others adds a sentence to the bad list.
  const CheckedReceipts checked = checked_receipts(engine, public_key(), witness_id, name);
  ASSERT_EQ(checked.good.size(), 1u);
  EXPECT_EQ(checked.good[0].path, good);
  ASSERT_EQ(checked.bad.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(checked.bad[i].rfind("the receipt " + cases[i].file, 0), 0u) << checked.bad[i];
}

TEST_F(PinState, TheWitnessKeyTheClientKeptMustBeItsOwnAndTheOneEntered) {
  save_witness_settings();
  pinned_as_pin_now();
  const fs::path record = engine / "receipts" / "witness.json";
  const std::string kept = read_file(record);
  EXPECT_EQ(witness_key(engine / "receipts").key_id, witness_id);
  fs::remove(record);
  EXPECT_EQ(judge().problem, "the witness client kept no usable witness key in receipts/witness.json");
  // The public key stays the real one and only its id is replaced, so the record contradicts
  // itself: the id is held against the key it names.
  write_file(record, R"({"key_id": ")" + std::string(64, 'a') + R"(", "public_key": ")" +
                         Json::parse(kept)["public_key"].get<std::string>() + "\"}");
  EXPECT_EQ(judge().problem, "the witness key in receipts/witness.json does not name its own public key");
  write_file(record, kept);
  // The client's record is whole again here. What differs is the id in the settings, so a key that
  // is consistent in itself is still refused if it is not the one entered.
  save_settings(engine, check_settings(engine, service->base(), Words{client}, key.string(), std::string(64, 'e')));
  EXPECT_EQ(judge().problem, "the witness key the client keeps is not the one you entered in the witness settings");
}

TEST_F(PinState, NoSettingsOrNoNameIsNoStandingAndUnreadableSettingsAreAProblem) {
  grow();
  // The record has rows but no settings were saved, and that is not a fault: the standing is
  // simply empty, as it is after pinning is switched off.
  EXPECT_TRUE(judge().empty());
  save_off(engine);
  EXPECT_TRUE(judge().empty());
  // A file that is there but cannot be parsed must not look like pinning switched off, so it gives
  // a problem instead.
  write_file(engine / "pinning.json", "{");
  EXPECT_EQ(judge().problem.rfind("pinning.json cannot be read: ", 0), 0u);
}

// ---- the read back of the built-in witness ----

TEST_F(PinState, TheBuiltInWitnessCountsAPinOnlyOnceItsReadBackAgrees) {
  save_witness_settings();
  const Json head = head_in_receipt(pinned_as_pin_now());
  // The receipt is good and the count and head are sealed; only the read back is missing, and for
  // the built-in witness that withholds the pin time.
  Standing unread = judge(true);
  EXPECT_FALSE(unread.pinned);
  EXPECT_EQ(unread.problem, verify_line_of(NOT_CHECKED));
  // What the receipt covers is judged apart from the read back, so it is filled in even while the
  // pin does not count.
  EXPECT_FALSE(unread.covers_now.empty());

  save_verified(engine, name, head, PENDING, witness_now);
  EXPECT_EQ(judge(true).problem, verify_line_of(PENDING));
  save_verified(engine, name, head, AGREES, witness_now);
  EXPECT_EQ(judge(true).pinned, witness_now);
  EXPECT_EQ(judge(true).problem, "");
  // Unlike the verdicts that are merely unfinished, this one sets the disagreement and takes back
  // the pin time that the agreeing verdict had given.
  save_verified(engine, name, head, REWRITTEN, witness_now);
  const Standing rewritten = judge(true);
  EXPECT_EQ(rewritten.disagrees, "the witness's record does not match yours at the head it took");
  EXPECT_EQ(rewritten.read_back, "REWRITTEN");
  EXPECT_EQ(rewritten.read_back_head, head);
  EXPECT_EQ(rewritten.read_back_from, "");
  EXPECT_FALSE(rewritten.pinned);
  EXPECT_FALSE(rewritten.covers_now.empty());
  // The same bytes sealed by the person are not the pin's read back.
  desktop::seal_now(engine, "witness_verified.json", std::nullopt, "person");
  // A person's approval makes a count believable but not a verdict: sealed by anyone but the pin
  // it reads as not checked.
  EXPECT_EQ(judge(true).problem, verify_line_of(NOT_CHECKED));
  EXPECT_EQ(verified_for(engine, name, head), "NOT_CHECKED");
  // A witness typed on the card has no read back.
  EXPECT_EQ(judge(false).pinned, witness_now);
}

TEST_F(PinState, AKeyChangedAtTheSendIsRedWithoutAnyReceipt) {
  save_witness_settings();
  // The last argument marks the verdict as found while sending. No pin was made, so there is
  // neither a receipt nor a matching head in the folder.
  save_verified(engine, name, head_json(4), KEY_CHANGED, witness_now, true);
  // With no head given the verdict is found by name alone, which is what lets it show when there
  // is no receipt to take a head from.
  EXPECT_EQ(verified_said(engine, name, std::nullopt), (std::pair<std::string, std::string>{"KEY_CHANGED", "send"}));
  EXPECT_EQ(verified_said(engine, "other", std::nullopt).first, "NOT_CHECKED");
  const Standing refused = judge(true);
  EXPECT_EQ(refused.disagrees, verify_line_of(KEY_CHANGED));
  EXPECT_EQ(refused.read_back, "KEY_CHANGED");
  EXPECT_EQ(refused.read_back_from, "send");
  // The same file says nothing about a witness that is not the built-in one, so that standing
  // stays empty.
  EXPECT_TRUE(judge(false).empty());
}

// ---- the kept head and the growth check ----

TEST_F(PinState, AKeptHeadTheRecordDoesNotGrowFromIsSaid) {
  save_witness_settings();
  pinned_as_pin_now();
  // Counted before the kept head is sealed again below. That seal adds one row, which is why the
  // sentence then speaks of n + 1 rows.
  const std::int64_t n = static_cast<std::int64_t>(rows()->size());
  EXPECT_EQ(older_than_witnessed(*rows(), std::nullopt), "");
  // A true head one row back is what a record that has only grown looks like, so there is nothing
  // to say.
  EXPECT_EQ(older_than_witnessed(*rows(), head_of(n - 1)), "");
  EXPECT_EQ(older_than_witnessed(*rows(), head_json(n + 4)),
            "your record has " + std::to_string(n) + " rows, fewer than the " + std::to_string(n + 4) +
                " the witness already took: it is older than the last pin");
  // Row n - 1 exists, but its chain is the filler, so this is a different history and not a
  // shorter one.
  EXPECT_EQ(older_than_witnessed(*rows(), head_json(n - 1)),
            "row " + std::to_string(n - 1) +
                " of your record is not the row the witness took last: your record does not grow from the last pin");

  save_head(engine, name, head_json(n + 4), "pin");
  EXPECT_EQ(judge().problem, "Pin now will refuse: your record has " + std::to_string(n + 1) +
                                 " rows, fewer than the " + std::to_string(n + 4) +
                                 " the witness already took: it is older than the last pin. If you restored an older "
                                 "copy of your record on purpose, or approved a change to pinning_head.json you did "
                                 "not mean to, save the Witness card again in Settings");
  // Sealed by the person, so the sealer is accepted; the head is a number where an object belongs,
  // and that alone makes it unreadable.
  desktop::seal_now(engine, "pinning_head.json", R"({"head": 3, "namespace": ")" + name + R"(", "v": 1})", "person");
  EXPECT_EQ(judge().problem, std::string(HEAD_NOT_OURS) + "; Pin now will refuse until it can be read");
  // Now the head is genuine and only the sealer is wrong.
  desktop::seal_now(engine, "pinning_head.json", head_bytes(name, head_of()), "watcher");
  EXPECT_EQ(judge().problem, "pinning_head.json was last sealed by watcher, not by the app's Pin now or by you");
  const Json saved = head_of();
  save_head(engine, name, saved, "person");
  // The seal just made by the person is good, so the head of row 1 written over it shows as a
  // change made outside the app.
  write_file(engine / "pinning_head.json", head_bytes(name, head_of(1)));
  EXPECT_EQ(judge().problem, "pinning_head.json changed outside the app and is not approved");
  fs::remove(engine / "pinning_head.json");
  EXPECT_EQ(judge().problem,
            "the last head the witness took is not kept as the app sealed it (pinning_head.json is "
            "missing or cannot be read)");
  // The live file is gone by now, so this value can only come from the sealed copy.
  EXPECT_EQ(sealed_head(engine, name), saved);
  EXPECT_EQ(sealed_head(engine, "other"), std::nullopt);
}

// ---- the files' own bytes ----

TEST(PinStateBytes, EachFileInItsExactForm) {
  const Json head = head_json(3, std::string(32 * 2, 'a'));
  // A chain of alternating letters, 32 times "ab", would show up a byte order mistake that 64
  // equal letters would hide.
  Json ab = head;
  std::string chain;
  for (int i = 0; i < 32; ++i) chain += "ab";
  ab["chain"] = chain;
  EXPECT_EQ(high_bytes("pelorin-0123456789abcdef", 12),
            "{\"namespace\": \"pelorin-0123456789abcdef\", \"v\": 1, \"witness_seq\": 12}\n");
  Json refused = ab;
  refused["n"] = 2;
  // Keys come out sorted, so "refused" falls between "namespace" and "v", and the accented letter
  // is written as an ASCII escape.
  EXPECT_EQ(head_bytes("n\u00e9", ab, RefusedHead{*desktop::parse_utc_seconds("2026-05-06T12:00:00Z"), refused}),
            "{\"head\": {\"chain\": \"" + chain +
                "\", \"kind\": \"head\", \"n\": 3, \"v\": 1}, \"namespace\": \"n\\u00e9\", \"refused\": {\"at\": "
                "\"2026-05-06T12:00:00Z\", \"head\": {\"chain\": \"" +
                chain + "\", \"kind\": \"head\", \"n\": 2, \"v\": 1}}, \"v\": 1}\n");
  // The final true is what adds "from": "send"; the verdict is written as its name.
  EXPECT_EQ(verified_bytes("n", ab, KEY_CHANGED, *desktop::parse_utc_seconds("2026-05-06T12:00:00Z"), true),
            "{\"at\": \"2026-05-06T12:00:00Z\", \"from\": \"send\", \"head\": {\"chain\": \"" + chain +
                "\", \"kind\": \"head\", \"n\": 3, \"v\": 1}, \"namespace\": \"n\", \"v\": 1, \"verdict\": "
                "\"KEY_CHANGED\"}\n");
  // This form is compact, without spaces or a line feed, unlike the state files above, so the two
  // writers cannot stand in for each other.
  EXPECT_EQ(head_file_bytes(ab), "{\"chain\":\"" + chain + "\",\"kind\":\"head\",\"n\":3,\"v\":1}");
}

TEST(PinStateBytes, TheNoteOfTheAttemptIsWrittenWholeAndReadBackOrEmpty) {
  TopFolder top;
  // No file yet reads as an empty object, not as an error.
  EXPECT_EQ(read_state(top.path()), Json::object());
  // A leftover temporary file must neither stop the next write nor leak into it, and it is gone
  // once the write is done.
  write_file(top.path() / "pinning_state.json.tmp", "left by a write cut short");
  write_state(top.path(), {{"ok", false}, {"step", "send"}, {"error", "caf\u00e9"}, {"rows", 3}});
  EXPECT_EQ(read_file(top.path() / "pinning_state.json"),
            "{\"error\": \"caf\\u00e9\", \"ok\": false, \"rows\": 3, \"step\": \"send\"}\n");
  EXPECT_FALSE(fs::exists(top.path() / "pinning_state.json.tmp"));
  EXPECT_EQ(read_state(top.path())["rows"], 3);
  // Valid JSON, but a list: a note that is not an object is treated like none, so callers can look
  // up keys without checking.
  write_file(top.path() / "pinning_state.json", "[1, 2]");
  EXPECT_EQ(read_state(top.path()), Json::object());
}

}  // namespace
}  // namespace pins_testing
