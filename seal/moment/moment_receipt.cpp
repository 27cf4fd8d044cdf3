/*
 * Makes, prints and reads back receipts for sealed words. seal_moment does all its refusing that
 * needs no write first, then writes the words as a new note, finds the sealed row in the record
 * and hands it to receipt_of, whose result goes out as a JSON file and as a page of text.
 * read_receipt takes such a file in again and settles only that it is a receipt of the right kind;
 * whether its fields are true is left to check. shown is the common way to print text from outside
 * on one line.
 */
#include "seal/moment/moment_receipt.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include "seal/core/outside_json.h"
#include "seal/core/sha256.h"
#include "seal/core/utf8.h"
#include "seal/evidence/checkpoint_file.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/store/store.h"

namespace seal::moment {
namespace {

// Empty text counts as blank, as does text made only of Unicode white space such as U+00A0 or
// U+3000.
bool blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::int32_t cp = next_code_point(text, i);
    const bool white = cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F) || cp == 0x85 ||
                       cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
                       cp == 0x202F || cp == 0x205F || cp == 0x3000;
    if (!white) return false;
  }
  return true;
}

// Counts code points, not bytes: an é written as the two bytes C3 A9 is one character.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    next_code_point(text, i);
    ++n;
  }
  return n;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  return text;
}

std::string label(const std::string& name, const std::string& value) {
  std::string l = name;
  // Pads to a column of 13, so "Words:" gets seven spaces. resize would cut a longer name, so a
  // new label must stay under 13 to keep a gap.
  l.resize(13, ' ');
  return l + value;
}

void write_new(const std::filesystem::path& path, const std::string& bytes) {
  UniqueFd fd = open_new(path, 0644);
  write_all_and_sync(fd.get(), bytes);
  fd.close_checked();
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const std::int32_t cp = next_code_point(text, i);
    if (cp < 0) {
      out += "\\ufffd";
      continue;
    }
    if (cp == '\\') {
      out += "\\\\";
      continue;
    }
    const auto category = utf8proc_category(cp);
    if (category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF || category == UTF8PROC_CATEGORY_ZL ||
        category == UTF8PROC_CATEGORY_ZP || is_surrogate(cp)) {
      char buf[16];
      if (cp > 0xFFFF)
        std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
      else
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
      continue;
    }
    out.append(text.substr(at, i - at));
  }
  return out;
}

// The names must match the keys receipt_of writes. A key added on one side only makes check call
// every new receipt edited. When several are missing, check names the first in this order.
const std::vector<std::string>& receipt_fields() {
  static const std::vector<std::string> fields = {"code", "does_not_show", "index", "kind",      "note", "pin",
                                                  "row",  "row_sha256",    "says",  "sealed_at", "v",    "words"};
  return fields;
}

// The row must hold "ts" and "path", and "chain" as text. The code is the start of the chain in
// capitals, so a chain beginning 3fa9 gives a code beginning 3FA9; check works it out again the
// same way.
Json receipt_of(const Row& row, std::int64_t index, const std::string& words) {
  return Json{{"kind", KIND},
              {"v", V},
              {"sealed_at", row["ts"]},
              {"words", words},
              {"note", row["path"]},
              {"index", index},
              {"row", row},
              {"row_sha256", sha256_hex(canonical(row))},
              {"code", upper(row["chain"].get<std::string>().substr(0, CODE_LENGTH))},
              {"pin", nullptr},
              {"says", SAYS},
              {"does_not_show", DOES_NOT_SHOW}};
}

std::string receipt_file_bytes(const Json& receipt) { return receipt.dump(2, ' ', true) + "\n"; }

// Words and note pass through shown, so a line feed in them cannot start a line that looks like
// one of the page's own.
std::string page(const Json& r) {
  const Row& row = r["row"];
  std::vector<std::string> lines = {
      "PELORIN RECEIPT FOR A MOMENT",
      "",
      label("Sealed at:", r["sealed_at"].get<std::string>() + " (this computer's clock, UTC)"),
      label("Words:", shown(r["words"].get<std::string>())),
      label("Note:", shown(r["note"].get<std::string>())),
      label("Record row:", std::to_string(r["index"].get<std::int64_t>())),
      label("Code:", r["code"].get<std::string>()),
      label("Row chain:", row["chain"].get<std::string>()),
      label("Row SHA-256:", r["row_sha256"].get<std::string>()),
      label("Words hash:", row["sha256"].get<std::string>() + " (SHA-256)"),
      label("Witness:", "none yet; a witness signs after the row, and the check looks for its receipt"),
      "",
      SAYS,
      DOES_NOT_SHOW,
      "",
      "To check it: seal --root STORE check-moment THIS.receipt.json --pins PINS",
      std::string("GREEN: ") + GREEN_MEANING,
      std::string("AMBER: ") + AMBER_MEANING,
      std::string("RED: ") + RED_MEANING};
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

SealedNotes seal_moment(StoreCore& store, const std::string& words, const std::filesystem::path& out_dir) {
  if (!is_strict_utf8(words) || blank(words))
    throw Refused("a moment needs words: say what happened, in your own words");
  if (const std::size_t n = characters(words); n > MAX_WORDS)
    throw Refused("a moment's words are at most 4000 characters; these are " + std::to_string(n));
  if (inside(out_dir, store.root))
    throw Refused(out_dir.string() +
                  ": the receipt goes outside the store's folder, so the store never holds an unsealed file of its "
                  "own receipts");
  if (store.paused())
    throw Refused("sealing is paused, so the words would not be sealed; resume first, no receipt is made");
  // The folder is made before the note is written, so a folder that cannot be made stops the work
  // with nothing sealed.
  std::filesystem::create_directories(out_dir);
  std::string stamp = store.now_ts();
  // 2026-10-17T09:00:00.000000Z becomes 20261017T090000.000000Z, which has no colon to trouble a
  // file name.
  stamp.erase(std::remove_if(stamp.begin(), stamp.end(), [](char c) { return c == '-' || c == ':'; }), stamp.end());
  // Collects each path the record has ever named, so a note whose file is gone does not give its
  // name to a new one.
  std::set<std::string> taken;
  for (const LedgerLine& line : store.rows()) {
    if (!line.row) continue;
    if (const FieldView& p = (*line.row)[Field::path]; p.is_text()) taken.insert(p.text());
  }
  std::string note;
  // The first try has no number and the next ones end in -2, -3 and so on, until a name is free
  // both in the record and on disk.
  for (int n = 1;; ++n) {
    note = FOLDER;
    note += '/';
    note += stamp;
    if (n > 1) {
      note += '-';
      note += std::to_string(n);
    }
    note += ".txt";
    if (taken.count(note) == 0 && !look(store.notes / note)) break;
  }
  const Row written = store.write(note, words);
  // Sealing may have been paused between the test above and the write, so the written row itself
  // is asked. A row without "unsealed" counts as sealed.
  if (truthy(written.value("unsealed", Json(false))))
    throw Refused(note + " was written while sealing was paused, so no receipt is made for it");
  const std::vector<LedgerLine> rows = store.rows();
  std::optional<std::int64_t> index;
  const Json& chain = written["chain"];
  // The chain identifies the row, and the search runs from the end, where a row just written is
  // near. Testing i before lowering it lets the unsigned index stop after row 0 and skips an empty
  // record.
  for (std::size_t i = rows.size(); i-- > 0;)
    if (rows[i].row && chain.is_string() && (*rows[i].row)[Field::chain].text_is(chain.get_ref<const std::string&>())) {
      index = static_cast<std::int64_t>(i);
      break;
    }
  if (!index) throw Refused("the row just sealed is not in the record read back; no receipt is made");
  // The receipt is built from the row as read back from the record, not from what write returned.
  Json receipt = receipt_of(rows[static_cast<std::size_t>(*index)].json(), *index, words);
  // stem takes off only the last extension, so the dot before the microseconds survives:
  // 20261017T090000.000000Z.txt gives 20261017T090000.000000Z.
  const std::string stem = std::filesystem::path(note).stem().string();
  const std::filesystem::path json_file = out_dir / (stem + ".receipt.json");
  const std::filesystem::path page_file = out_dir / (stem + ".receipt.txt");
  write_new(json_file, receipt_file_bytes(receipt));
  write_new(page_file, page(receipt));
  return SealedNotes{std::move(receipt), {json_file, page_file}};
}

Json read_receipt(const std::filesystem::path& path) {
  std::string bytes;
  try {
    // One byte over the limit is asked for, so a file of exactly the limit can be told from a
    // larger one.
    bytes = read_plain_file(path, MAX_RECEIPT_BYTES + 1);
  } catch (const std::exception&) {
    throw Refused(path.string() + " is not a file");
  }
  if (bytes.size() > MAX_RECEIPT_BYTES) throw Refused(path.string() + " is larger than a receipt can be");
  if (!is_strict_utf8(bytes)) throw Refused(path.string() + " is not a receipt this code can read: not UTF-8 text");
  Json value = parse_outside(bytes);
  if (value.is_discarded()) {
    try {
      // This second parse only finds the right message. If it throws, the bytes are not JSON and
      // the library's words are passed on; if it succeeds, the refusal was for a repeated key or
      // for depth.
      [[maybe_unused]] const Json again = Json::parse(bytes);  // for the reader's own words on what is not JSON
    } catch (const Json::exception& e) {
      throw Refused(path.string() + " is not a receipt this code can read: " + e.what());
    }
    throw Refused(path.string() +
                  " is not a receipt this code can read: a key is given twice or it nests deeper than " +
                  std::to_string(MAX_OUTSIDE_DEPTH) + " levels");
  }
  // For a value that is not an object both iterators are end(), so neither is dereferenced and it
  // is refused below.
  const auto kind = value.is_object() ? value.find("kind") : value.end();
  const auto v = value.is_object() ? value.find("v") : value.end();
  // 1.0 and true are let through here as version 1, but check accepts only a whole number and
  // turns such a receipt red.
  const bool v_one = v != value.end() && ((v->is_number() && v->get<double>() == 1.0) || *v == true);
  if (kind == value.end() || *kind != KIND || !v_one)
    throw Refused(path.string() + " is not a receipt for a moment (kind moment-receipt, v 1)");
  return value;
}

}  // namespace seal::moment
