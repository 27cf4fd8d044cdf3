// Moment receipts: the receipt file byte for byte, sealing words, and the check's three words.
#include <gtest/gtest.h>

#include "../seal_run.h"
#include "../witnessed/witness_maker.h"
#include "seal/moment/moment_receipt.h"
#include "seal/witness/pin_step.h"

namespace seal::testing {
namespace {

// Worked out by moment_vectors.py with Python's json and hashlib.
const char* const RECEIPT_VECTOR =
    R"({
  "code": "CE236164",
  "does_not_show": "It does not show who typed the words, that they are true, or, until a witness signs for a head that holds the row, that the record and this receipt were not rewritten together.",
  "index": 0,
  "kind": "moment-receipt",
  "note": "moments/20261017T090000.000000Z.txt",
  "pin": null,
  "row": {
    "chain": "ce23616438abc8a3aad3cadc2b5fd4ae",
    "path": "moments/20261017T090000.000000Z.txt",
    "prev": "00000000000000000000000000000000",
    "seq": 0,
    "sha256": "f8868405ab966f1bde404172bbd15480f921867199ec0f54986114fd033af5a2",
    "size": 25,
    "ts": "2026-10-17T09:00:00.000000Z"
  },
  "row_sha256": "3600adb8e03f898ae44fef14f99c1bdd344b20d46dd94e3638a8a95371408c5a",
  "says": "These words were sealed into this record at the time shown, by this computer's clock.",
  "sealed_at": "2026-10-17T09:00:00.000000Z",
  "v": 1,
  "words": "Fixed it\tnow \\ ok \u00e9 \ud83d\ude00"
}
)";

// Seals words as moments in a real store and tests the receipts that come back: their exact bytes,
// the refusals and the word the check gives. seal_moment() adds a note to the store and writes a
// receipt file under out(); read_receipt() loads that file, and check() weighs it against the
// store, the pins and any named witness. plain() and witnessed() share one pins folder and differ
// only in naming a witness. The colour test is one growing story, so its steps cannot be
// reordered.
class Moments : public WitnessedStoreTest {
 protected:
  std::filesystem::path out() const { return scratch_.path() / "receipts-out"; }
  // Gives the path without making the folder; the first colour check needs it to be missing.
  std::filesystem::path pins() const { return scratch_.path() / "pins"; }
  moment::CheckRequest plain() { return moment::CheckRequest{pins(), {}, {}, {}, {}}; }
  moment::CheckRequest witnessed() {
    return moment::CheckRequest{pins(), receipts().string(), statement().string(), witness_.key_id(), {}};
  }
};

TEST_F(Moments, TheReceiptFileMatchesAnIndependentVector) {
  const Json vector = Json::parse(RECEIPT_VECTOR);
  const Json& row = vector["row"];
  // Only the row, its index and the words go in, so the other fields must be worked out or fixed.
  // In the vector, for instance, code CE236164 is the first eight digits of the chain, ce236164,
  // in capitals.
  const Json receipt = moment::receipt_of(row, 0, vector["words"]);
  // Comparing bytes and not parsed values also holds the key order, the indent, the escapes and
  // the final line feed in place.
  EXPECT_EQ(moment::receipt_file_bytes(receipt), RECEIPT_VECTOR);
  EXPECT_EQ(receipt.size(), 12u);
}

TEST_F(Moments, ShownTextNeverStartsALineOfItsOwn) {
  EXPECT_EQ(moment::shown("a\nb\tc\u200fd\\e"), "a\\u000ab\\u0009c\\u200fd\\\\e");
  // The four bytes are the UTF-8 form of U+E0001, which does not fit in four digits and so takes
  // \U and eight.
  EXPECT_EQ(moment::shown("\xF3\xA0\x80\x81"), "\\U000e0001");  // a format character above U+FFFF
  // Accented letters and emoji are shown as they are; only characters that could disturb the line
  // are escaped.
  EXPECT_EQ(moment::shown("caf\u00e9 \U0001F600"), "caf\u00e9 \U0001F600");
}

TEST_F(Moments, SealingRefusesBadWordsAndPlaces) {
  write_rows(1);
  EXPECT_EQ(refusal([&] { moment::seal_moment(store(), "  \n", out()); }),
            "a moment needs words: say what happened, in your own words");
  // One character over the limit; the accepted case further down has exactly 4000.
  EXPECT_EQ(refusal([&] { moment::seal_moment(store(), std::string(4001, 'a'), out()); }),
            "a moment's words are at most 4000 characters; these are 4001");
  EXPECT_EQ(refusal([&] { moment::seal_moment(store(), "hi", store_root() / "receipts"); }),
            (store_root() / "receipts").string() +
                ": the receipt goes outside the store's folder, so the store never holds an unsealed file of its own "
                "receipts");
  // The single row is the one from write_rows, so none of the three refusals sealed anything.
  EXPECT_EQ(rows().size(), 1u);
  // 4000 characters, some outside the Basic Multilingual Plane, are taken.
  std::string long_words;
  // Each turn adds two characters, so 2000 turns give 4000. In UTF-8 that is 5 bytes a turn, 10000
  // in all, so a limit counted in bytes would refuse it.
  for (int i = 0; i < 2000; ++i) long_words += "a\U0001F600";
  EXPECT_NO_THROW(moment::seal_moment(store(), long_words, out()));
  // Pausing comes last, because sealing is refused from here on.
  store().pause("away");
  EXPECT_EQ(refusal([&] { moment::seal_moment(store(), "hi", out()); }),
            "sealing is paused, so the words would not be sealed; resume first, no receipt is made");
}

TEST_F(Moments, TwoMomentsInOneMicrosecondGetTwoNames) {
  write_rows(1);
  const auto first = moment::seal_moment(store(), "one", out());
  const auto second = moment::seal_moment(store(), "two", out());
  const std::string stem = first.receipt["note"].get<std::string>();
  // Takes the four characters of .txt off the first note's name and adds -2.txt, so moments/X.txt
  // is followed by moments/X-2.txt.
  EXPECT_EQ(second.receipt["note"], stem.substr(0, stem.size() - 4) + "-2.txt");
  // The receipt file takes the same -2 as its note, so the second does not overwrite the first.
  EXPECT_EQ(second.files[0].filename().string(), std::filesystem::path(stem).stem().string() + "-2.receipt.json");
}

TEST_F(Moments, TheCheckGivesGreenOnlyWithAWitnessAndRedForAnyEdit) {
  write_rows(2);
  const auto sealed = moment::seal_moment(store(), "the deploy went out", out());
  // Read back from disk, so the checks below also cover writing and loading the file.
  const Json kept = moment::read_receipt(sealed.files[0]);
  const std::int64_t index = kept["index"];
  // No pins folder, no witness: AMBER.
  moment::Result r = moment::check(store(), kept, plain());
  EXPECT_EQ(r.word, "AMBER");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.lines[0], "AMBER not witnessed: no pins folder at " + pins().string() + ", so no pin covers row " +
                            std::to_string(index) + ", and no witness was named");
  // A pin of the record itself: AMBER, never GREEN.
  std::filesystem::create_directories(pins());
  pin(store(), PinOptions{.pins_folder = pins()});
  r = moment::check(store(), kept, plain());
  EXPECT_EQ(r.word, "AMBER");
  EXPECT_EQ(r.lines[0].rfind("AMBER row " + std::to_string(index) + " is pinned by the record itself", 0), 0u)
      << r.lines[0];
  // A witness receipt for a head of exactly index rows does not hold the row; index + 1 does.
  receipt(index, 1);
  r = moment::check(store(), kept, witnessed());
  EXPECT_EQ(r.word, "AMBER") << r.lines[0];
  receipt(index + 1, 2);
  r = moment::check(store(), kept, witnessed());
  EXPECT_EQ(r.word, "GREEN") << r.lines[0];
  EXPECT_EQ(r.lines[0], "GREEN row " + std::to_string(index) + " is in the record as sealed, and is witnessed by 1");
  // A later correction of the note turns it AMBER.
  store().correct(kept["note"].get<std::string>(), "the deploy went out late", "late");
  // The correction is a new row and the sealed one stays as it was, so the receipt is still true
  // and the answer is AMBER, not RED.
  r = moment::check(store(), kept, witnessed());
  EXPECT_EQ(r.lines[0], "AMBER the row is witnessed, but a later row changed this note");

  struct Edit {
    const char* key;
    Json value;
    std::string red;
  };
  const std::string code = kept["code"];
  std::string lower = code;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char may hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The comparison is strict: small letters in the code count as an edit, and so does 1.0 for 1,
  // although the JSON library's own == treats those two numbers as equal.
  const std::vector<Edit> edits = {
      {"code", lower, "RED receipt file edited: field code does not match the row it names"},
      {"v", 1.0, "RED receipt file edited: field v does not match the row it names"},
      {"words", "the deploy did not go out",
       "RED the words in this receipt are not the words that were sealed: their SHA-256 differs from the row's"},
      {"extra", 1, "RED receipt file edited: it holds field extra, which no receipt holds"},
  };
  for (const Edit& e : edits) {
    // Starts from the untouched receipt each time, so each result has a single edit behind it.
    Json changed = kept;
    changed[e.key] = e.value;
    const moment::Result red = moment::check(store(), changed, witnessed());
    // The unedited receipt gives AMBER by now because of the correction, so an edit must outrank
    // it to come out RED.
    EXPECT_EQ(red.lines[0], e.red) << e.key;
    EXPECT_EQ(red.exit_code, 1);
  }
}

TEST_F(Moments, TheCommandsPrintAndExitAsTheirWordsSay) {
  write_rows(1);
  const Ran sealed = seal_run({"--root", store_root().string(), "moment", "it happened", "--out", out().string()});
  ASSERT_EQ(sealed.code, 0) << sealed.err;
  EXPECT_EQ(sealed.out.rfind("sealed moments/", 0), 0u);
  const auto at = sealed.out.find("receipt: ");
  ASSERT_NE(at, std::string::npos);
  // "receipt: " is 9 characters long, so the path starts at at + 9 and runs to the next line feed.
  // With at = 40 and the line feed at 70, that is 21 characters from position 49.
  const std::string file = sealed.out.substr(at + 9, sealed.out.find('\n', at) - at - 9);
  Ran checked = seal_run({"--json", "--root", store_root().string(), "check-moment", file});
  // No pins and no witness were set up here, so AMBER is expected, with the same 3 that Result
  // carries.
  EXPECT_EQ(checked.code, 3);
  EXPECT_NE(checked.out.find("\"verdict\": \"AMBER\""), std::string::npos) << checked.out;
  write_text(scratch_.path() / "not.json", "{}");
  checked = seal_run({"--root", store_root().string(), "check-moment", (scratch_.path() / "not.json").string()});
  // Valid JSON that is not a receipt exits 2, apart from the 1 that goes with RED.
  EXPECT_EQ(checked.code, 2);
}

}  // namespace
}  // namespace seal::testing
