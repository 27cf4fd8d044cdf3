// A moment's receipt checked against the store: the receipt's own fields, the row in the
// record, the record's verify, the pins and the witness.
#include <algorithm>

#include "seal/core/sha256.h"
#include "seal/evidence/pins_folder.h"
#include "seal/moment/moment_receipt.h"
#include "seal/moment/moment_witness.h"
#include "seal/platform/link_safety.h"
#include "seal/store/store.h"
#include "seal/verify/verify.h"

namespace seal::moment {
namespace {

// A red Result holds only the reason and the meaning of RED; lines and a pin gathered by then are
// dropped.
Result red(const std::string& why) {
  return Result{RED, {std::string(RED) + " " + why, std::string("RED means: ") + RED_MEANING}, std::nullopt, RED_EXIT};
}

bool text(const Json& row, const char* key) { return row.contains(key) && row[key].is_string(); }

// The file test: the first field that is not what the row it names makes it.
std::optional<std::string> edited(const Json& r) {
  // The caller must already have found text under the row's chain and path, which are read below
  // without a test.
  const auto& fields = receipt_fields();
  std::vector<std::string> keys;
  for (const auto& [k, _] : r.items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  for (const auto& k : keys)
    if (std::find(fields.begin(), fields.end(), k) == fields.end())
      return "it holds field " + shown(k) + ", which no receipt holds";
  // With no unknown key above and none missing here, r holds exactly the receipt fields. The
  // lookups below rely on that, since a const Json must not be indexed by a key it lacks.
  for (const auto& k : fields)
    if (!r.contains(k)) return "field " + k + " is missing";
  const Json& row = r["row"];
  std::string code = row["chain"].get<std::string>().substr(0, CODE_LENGTH);
  std::transform(code.begin(), code.end(), code.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  auto same_text = [](const Json& v, const Json& want) { return v.is_string() && v == want; };
  // Both sides must be whole numbers by type: 7.0 does not pass for 7, though plain Json equality
  // would let it.
  const auto whole_equal = [](const Json& v, const Json& want) {
    return v.is_number_integer() && want.is_number_integer() && v.get<std::int64_t>() == want.get<std::int64_t>();
  };
  // The table's order decides which mismatch is named when there are several. A row without "seq"
  // passes the index test, leaving its place to be tested against the record alone, while a row
  // without "ts" fails. "pin" must be null, as receipt_of writes it, because a pin found by the
  // check goes into the Result and not into the file.
  const std::pair<const char*, bool> checks[] = {
      {"code", same_text(r["code"], code)},
      {"does_not_show", same_text(r["does_not_show"], DOES_NOT_SHOW)},
      {"index", !row.contains("seq") || whole_equal(r["index"], row["seq"])},
      {"kind", same_text(r["kind"], KIND)},
      {"note", same_text(r["note"], row["path"])},
      {"pin", r["pin"].is_null()},
      {"row_sha256", same_text(r["row_sha256"], sha256_hex(canonical(row)))},
      {"says", same_text(r["says"], SAYS)},
      {"sealed_at", row.contains("ts") && same_text(r["sealed_at"], row["ts"])},
      {"v", r["v"].is_number_integer() && r["v"] == V},
  };
  for (const auto& [name, holds] : checks)
    if (!holds) return std::string("field ") + name + " does not match the row it names";
  return std::nullopt;
}

}  // namespace

// Works outwards from the receipt and returns at the first red: the file on its own, its row in
// the record, the record as a whole, then later changes, pins and witness receipts. What it finds
// on the way collects in lines, which only AMBER and GREEN show. A store without a record gives no
// colour at all but throws Refused.
Result check(StoreCore& store, const Json& r, const CheckRequest& request) {
  // 1 to 5: the receipt on its own.
  if (!r.is_object() || !r.contains("words") || !r["words"].is_string() || !r.contains("row") ||
      !r["row"].is_object() || !r.contains("index") || !r["index"].is_number_integer() ||
      (!r["index"].is_number_unsigned() && r["index"].get<std::int64_t>() < 0))
    return red("the receipt is missing its words, its row or the row's place, so it cannot be checked");
  const Json& row = r["row"];
  if (!text(row, "sha256") || !text(row, "chain") || !text(row, "prev") || !text(row, "path"))
    return red("the receipt's row is missing a field every sealed note row has");
  const std::string& words = r["words"].get_ref<const std::string&>();
  if (sha256_hex(words) != row["sha256"])
    return red("the words in this receipt are not the words that were sealed: their SHA-256 differs from the row's");
  bool chain_holds = false;
  // An exception from chain_of counts as a chain that does not hold, so a malformed row in the
  // receipt ends in RED instead of ending the check.
  try {
    chain_holds = chain_of(row) == row["chain"];
  } catch (const std::exception&) {
  }
  if (!chain_holds) return red("the row in this receipt was edited: its chain does not work out from its fields");
  if (auto why = edited(r)) return red("receipt file edited: " + *why);
  // 6 and 7: the row in the record.
  if (!look(store.ledger()))
    throw Refused(store.root.string() + ": there is no record here to check the receipt against");
  const std::int64_t index = r["index"].get<std::int64_t>();
  const std::vector<LedgerLine> rows = store.rows();
  const auto count = static_cast<std::int64_t>(rows.size());
  // Rows count from 0, so a record of 5 rows ends at row 4 and index 5 is already past it.
  if (index >= count)
    return red("row " + std::to_string(index) + " is not in the record: the record holds only " +
               std::to_string(count) + " rows, so rows were cut");
  const LedgerLine& at = rows[static_cast<std::size_t>(index)];
  // A line that did not read as a row fails here too. The indented layout of the receipt file does
  // not matter, because canonical brings its parsed row back to the store text form before the
  // texts are compared.
  if (!at.row || at.row->text() != canonical(row))
    return red("row " + std::to_string(index) + " in the record is not the row this receipt was given");
  // 8: the record's verify, against the pins when there are any.
  std::error_code ec;
  // Given ec, a folder that is missing or cannot be examined yields false instead of an exception.
  const bool pins_there = std::filesystem::is_directory(request.pins, ec);
  VerifyOptions options;
  // A pins folder holding no files leaves against_pins unset, so the record is then verified
  // without pins.
  if (pins_there && !read_pins_hashed(request.pins).files.empty()) options.against_pins = request.pins;
  const Problems problems = verify(store, options);
  if (!problems.empty()) {
    std::string why = "the record has a problem: " + shown(problems.front().line());
    // The first problem is quoted and the rest only counted: three problems read as the first "and
    // 2 more".
    if (problems.size() > 1) why += " and " + std::to_string(problems.size() - 1) + " more";
    return red(why);
  }
  // 9 and 10.
  std::vector<std::string> lines;
  // "ts" can be read as text without a test here because edited has matched it to sealed_at.
  lines.push_back("row " + std::to_string(index) + ", sealed at " + row["ts"].get<std::string>() +
                  " by this computer's clock: " + shown(words));
  std::optional<std::int64_t> later;
  // Walking back from the end finds the newest change first and stops there. For a receipt at row
  // 4 whose note changed at rows 7 and 9, row 9 is the one named.
  for (std::int64_t i = count - 1; i > index; --i) {
    const std::optional<RowValue>& other = rows[static_cast<std::size_t>(i)].row;
    const Json& path = row["path"];
    if (other && other->view().note() && path.is_string() &&
        (*other)[Field::path].text_is(path.get_ref<const std::string&>())) {
      later = i;
      lines.push_back("note: a later row (" + std::to_string(i) + ", " + std::string(kind_word(other->kind())) +
                      ") changed this note; this receipt shows what was sealed at row " + std::to_string(index));
      break;
    }
  }
  std::optional<Json> pin;
  std::optional<std::string> pin_at;
  if (pins_there)
    for (const auto& [name, record] : read_pins(request.pins)) {
      // A pin over n rows covers rows 0 to n - 1, so row 4 needs n of at least 5. Entries without
      // a readable record are passed over.
      if (!record || record->n <= index) continue;
      // Of the pins that cover the row, the one with the earliest time is kept; on equal times the
      // first one met stays.
      if (!pin_at || record->at < *pin_at) {
        pin_at = record->at;
        pin = Json{{"at", record->at}, {"n", record->n}, {"chain", record->chain}};
        if (record->root) (*pin)["root"] = *record->root;
      }
    }
  // 11: the witness.
  std::int64_t witnesses = 0;
  if (request.receipts) {
    WitnessLayer w = witness_layer(store, index, request);
    if (w.red) return red(*w.red);
    witnesses = w.witnesses;
    lines.insert(lines.end(), w.lines.begin(), w.lines.end());
  }
  // 12: the ladder.
  std::string ladder = "ladder: sealed";
  // A witness outranks a pin, so a row that has both is shown on the ladder as witnessed only.
  if (witnesses > 0)
    ladder += ", witnessed by " + std::to_string(witnesses);
  else if (pin)
    ladder += std::string(", ") + SELF_PIN;
  lines.push_back(ladder);
  lines.push_back(ANCHOR_LINE);
  // 13 and 14: the word.
  const std::string at_row = std::to_string(index);
  auto amber = [&](const std::string& why) {
    std::vector<std::string> all{std::string(AMBER) + " " + why};
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back(std::string("AMBER means: ") + AMBER_MEANING);
    return Result{AMBER, all, pin, AMBER_EXIT};
  };
  // This comes before the test for a later change: when receipts were named and none covers the
  // row, that is the headline, and the later change still shows among the lines.
  if (request.receipts && witnesses == 0)
    return amber("not witnessed yet: no receipt signed by witness " + request.witness_key_id->substr(0, 16) +
                 " covers row " + at_row + (pin ? std::string("; ") + SELF_PIN : ""));
  // A later change keeps even a witnessed row from GREEN.
  if (later)
    return amber(witnesses > 0 ? "the row is witnessed, but a later row changed this note"
                               : "not witnessed, and a later row changed this note");
  if (witnesses > 0) {
    std::vector<std::string> all{"GREEN row " + at_row + " is in the record as sealed, and is witnessed by " +
                                 std::to_string(witnesses)};
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back(std::string("GREEN means: ") + GREEN_MEANING);
    return Result{GREEN, all, pin, GREEN_EXIT};
  }
  // No receipts were named if control gets this far, since the branches above return for both zero
  // and more witnesses. What is left is to say how far the pins reach.
  if (pin)
    return amber("row " + at_row +
                 " is pinned by the record itself, not witnessed; name the witness's receipts to check it against a "
                 "signature the record did not make");
  if (pins_there) return amber("not witnessed: no pin covers row " + at_row + " yet and no witness was named");
  return amber("not witnessed: no pins folder at " + request.pins.string() + ", so no pin covers row " + at_row +
               ", and no witness was named");
}

}  // namespace seal::moment
