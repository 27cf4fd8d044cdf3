/*
 * Makes a stamp, a short text card saying when a note was recorded and how that was checked.
 * make_stamp first verifies the store against any pins, then collects a packet for the note and
 * copies what the card needs from its summary. From those fields it builds the sentence, the
 * front, the details and the whole card, in that order, since the front prints the sentence. The
 * text helpers measure width in code points and lay out labelled, wrapped lines.
 */
#include "seal/exports/stamp.h"

#include <cstdio>

#include "seal/contract/receipts_folder.h"
#include "seal/core/plural.h"
#include "seal/core/utf8.h"
#include "seal/evidence/pins_folder.h"
#include "seal/exports/bundle_refused.h"
#include "seal/exports/member_names.h"
#include "seal/exports/packet.h"
#include "seal/ledger/timestamp.h"
#include "seal/platform/link_safety.h"
#include "seal/store/store.h"
#include "seal/verify/verify.h"

namespace seal {
namespace {

// Indexed by month minus 1, so the month must already be known to be 1 to 12; shown_time checks
// the text first.
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Counts code points, not bytes, so that "é", two bytes in UTF-8, takes one column when lines are
// wrapped or padded. The loop ends because next_code_point moves i forward.
std::size_t characters(std::string_view text) {
  std::size_t count = 0, i = 0;
  while (i < text.size()) {
    next_code_point(text, i);
    ++count;
  }
  return count;
}

// Whether the folder holds a file named as a witness receipt is named. Other files, such as
// the witness client's own record of its witness, are no receipt given.
bool holds_receipt_file(const std::filesystem::path& folder) {
  for (const auto& name : receipts_folder_names(folder))
    if (receipt_name(name)) return true;
  return false;
}

// Says "the outside witness" only when the key matched the trusted one; otherwise the words claim
// no more than which key it is. The key is cut to KEY_SHOWN characters here, and the details print
// it in full.
std::string witness_words(const Stamp& s) {
  const std::string shown = s.witness_key_id ? s.witness_key_id->substr(0, KEY_SHOWN) : "not named";
  return s.witness_trusted ? "the outside witness with key " + shown : "the witness whose key is " + shown;
}

// Puts newlines between lines and none after the last, so a list must end in an empty string to
// end its text with a newline: {"a", ""} gives "a\n". The front and the details both rely on this.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Pads the label to LABEL columns and indents later lines by as much, so the values line up. The
// size test keeps the unsigned subtraction from wrapping round on a long label. front() is sound
// because wrap returns at least one line, even for empty text.
void add_field(std::vector<std::string>& lines, const std::string& label, const std::string& text) {
  const std::vector<std::string> wrapped = wrap(text, CARD_WIDTH - LABEL);
  std::string first = label + ":";
  first.append(LABEL > first.size() ? LABEL - first.size() : 0, ' ');
  lines.push_back(first + wrapped.front());
  for (std::size_t i = 1; i < wrapped.size(); ++i) lines.push_back(std::string(LABEL, ' ') + wrapped[i]);
}

void add_wrapped(std::vector<std::string>& lines, const std::string& text, std::size_t width) {
  for (auto& line : wrap(text, width)) lines.push_back(std::move(line));
}

}  // namespace

// Gives "5 Mar 2024 at 09:07:02 UTC" for a time on that day: the day field "05" loses its zero
// through stoi, "03" picks MONTHS[2], and any fraction is dropped. valid_ts must pass before the
// fixed positions are cut and read as numbers; a text it turns down gives nullopt.
std::optional<std::string> shown_time(std::string_view text) {
  std::string full(text);
  // The contract's whole-second form read as the store's form with no fraction.
  if (full.size() == 20 && full[19] == 'Z') full = full.substr(0, 19) + ".000000Z";
  if (!valid_ts(std::string_view(full))) return std::nullopt;
  const int day = std::stoi(full.substr(8, 2));
  const int month = std::stoi(full.substr(5, 2));
  return std::to_string(day) + " " + MONTHS[month - 1] + " " + full.substr(0, 4) + " at " + full.substr(11, 8) + " UTC";
}

// Fills each line with as many words as fit. With width 5, "aa bb cc" gives "aa bb" (2 + 1 + 2 =
// 5) and then "cc", as 5 + 1 + 2 is over. A word longer than the width is not cut and stands on
// its own line.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> words;
  std::size_t from = 0;
  while (true) {
    const std::size_t space = text.find(' ', from);
    words.emplace_back(text.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from));
    if (space == std::string_view::npos) break;
    from = space + 1;
  }
  std::vector<std::string> lines;
  std::string line;
  std::size_t length = 0;
  for (const auto& word : words) {
    const std::size_t word_length = characters(word);
    // The test for an empty line keeps an overlong first word from pushing a blank line ahead of
    // itself.
    if (!line.empty() && length + 1 + word_length > width) {
      lines.push_back(line);
      line = word;
      length = word_length;
    } else {
      if (!line.empty()) {
        line += " ";
        ++length;
      }
      line += word;
      length += word_length;
    }
  }
  lines.push_back(line);
  return lines;
}

// Reads recorded_at, checked_at and the witness fields, so those must be set first. With a
// witnessed time it names the witness; without one it claims only the check made on this computer.
std::string stamp_sentence(const Stamp& s) {
  if (s.witnessed_at)
    return "Recorded on this computer on " + s.recorded_at + " and confirmed by " + witness_words(s) + " on " +
           *s.witnessed_at + ".";
  return "Recorded on this computer on " + s.recorded_at + " and unchanged since, as checked here on " + s.checked_at +
         ".";
}

std::string stamp_front(const Stamp& s) {
  // Pushed one by one: a list built from the two literals makes GCC's -O2 bounds check warn
  // about a copy that never happens.
  std::vector<std::string> lines;
  lines.emplace_back(STAMP_TITLE);
  lines.emplace_back();
  add_wrapped(lines, s.sentence, CARD_WIDTH);
  lines.push_back("");
  lines.push_back(STAMP_LIMIT);
  lines.push_back("");
  add_field(lines, "What", s.what);
  add_field(lines, "Code", s.code);
  lines.push_back("");
  return joined(lines);
}

// Takes its facts from the filled stamp and checks nothing itself. The witness cases run from
// strongest to weakest: a tied receipt, one for a later head, a receipt file that gave nothing
// usable, and none at all.
std::string stamp_details(const Stamp& s) {
  const std::string row = std::to_string(s.row);
  std::vector<std::string> lines = {"DETAILS", ""};
  add_field(lines, "Record", "ledger row " + row + " of the record " + printable_name(s.ns));
  add_field(lines, "Recorded", s.recorded_at + ", by this computer's clock");
  add_field(lines, "Checked",
            s.checked_at + ", on this computer: the record verifies and the note's bytes are the ones row " + row +
                " sealed");
  add_field(lines, "Pins",
            s.pins_checked != 0
                ? "compared with " + plural(s.pins_checked, "pin file") + " kept off the record; they agree"
                : "none at hand, so only this computer's own record was checked");
  if (s.witnessed_at) {
    add_field(lines, "Witness",
              *s.witnessed_at + ", by the clock of " + witness_words(s) + "; " +
                  (s.witness_trusted ? "its key is the witness set up on this computer"
                                     : "its key came with the stamp and is not checked against a witness you trust"));
    add_field(lines, "Witness key", s.witness_key_id.value_or("not named"));
    // make_stamp sets witnessed_at and witness_receipt together, which is what lets this be read
    // without a test.
    const StampReceipt& r = *s.witness_receipt;
    add_field(lines, "Receipt",
              printable_name(r.name) + ", witness number " + std::to_string(r.witness_seq) + ", for the head of " +
                  std::to_string(r.head_size) + " rows, the one right after row " + row);
  } else if (s.witness_untied) {
    add_field(lines, "Witness",
              "a receipt reaches only a later head; a full bundle ties it to this row, so no witness time is named "
              "here");
  } else if (s.receipts_given) {
    add_field(lines, "Witness",
              "a receipt was given and did not check against this row (its signature, its witness, or the head it "
              "names), so no witness time is named");
  } else {
    add_field(lines, "Witness", "no receipt at hand, so nothing outside this computer vouches for the time");
  }
  // The number in these words has to stay in step with CODE_LENGTH, which cuts the code.
  add_field(lines, "Code", s.code + ", the first 8 characters of the row's chain");
  add_field(lines, "Fingerprint", "SHA-256 of the note's bytes");
  lines.push_back(std::string(LABEL, ' ') + s.fingerprint);
  lines.push_back("");
  add_wrapped(lines,
              "To check it: make a court packet of this note and run seal verify-proof on it, or compute the SHA-256 "
              "of the note and compare it with the fingerprint above.",
              CARD_WIDTH);
  lines.push_back("");
  // The two corners and the dashes make CARD_WIDTH columns. The text rows match it: two columns of
  // frame on each side leave CARD_WIDTH - 4 for the words and their padding.
  const std::string border = "+" + std::string(CARD_WIDTH - 2, '-') + "+";
  lines.push_back(border);
  for (const auto& line : wrap(STAMP_NOTICE, CARD_WIDTH - 4)) {
    const std::size_t length = characters(line);
    lines.push_back("| " + line + std::string(length < CARD_WIDTH - 4 ? CARD_WIDTH - 4 - length : 0, ' ') + " |");
  }
  lines.push_back(border);
  lines.push_back("");
  return joined(lines);
}

// Throws BundleRefused rather than give a stamp when the pins find a problem or the row's time
// can't be read. A receipt that doesn't tie is no refusal; the card then simply names no witness
// time.
Stamp make_stamp(StoreCore& store, std::string_view note, const StampOptions& options) {
  Stamp s;
  if (options.pins && names_a_folder(*options.pins)) {
    const PinsRead read = read_pins_hashed(*options.pins);
    // Only entries with a record are counted for the card, but verify runs if the folder gave any
    // entry at all.
    for (const auto& entry : read.entries)
      if (entry.record) ++s.pins_checked;
    if (!read.entries.empty()) {
      const Problems problems = verify(store, VerifyOptions{.against_pins = *options.pins});
      if (!problems.empty())
        throw BundleRefused("verify against the pins found " +
                            plural(static_cast<std::int64_t>(problems.size()), "problem") + ", the first " +
                            problems.front().line() + "; a stamp says the record has not changed, so none is made");
    }
  }
  // Read once and handed to collect_packet too, so the packet and the card share one time.
  const std::string checked_ts = store.now_ts();
  const CollectedPacket packet = collect_packet(store, note,
                                                PacketOptions{.receipts = options.receipts,
                                                              .ns = options.ns,
                                                              .statement = options.statement,
                                                              .witness_key_id = options.witness_key_id},
                                                checked_ts);
  const PacketSummary& p = packet.summary;
  const auto recorded = shown_time(p.ts);
  if (!recorded)
    throw BundleRefused(printable_name(p.path) + ": row " + std::to_string(p.index) +
                        " holds no time this store writes, so no stamp is made; a stamp says when it was recorded");
  s.path = p.path;
  s.row = p.index;
  s.recorded_at = *recorded;
  s.recorded_ts = p.ts;
  if (p.tied()) {
    const PacketReceipt& first = p.receipts.front();
    // An unreadable witness time still sets witnessed_at, to NOT_RECORDED, so the witness lines
    // are printed all the same.
    s.witnessed_at = shown_time(first.received_at).value_or(NOT_RECORDED);
    s.witnessed_ts = first.received_at;
    s.witness_key_id = p.witness_key_id;
    // Both keys must be present and equal; with no trusted key given, the witness counts as
    // untrusted.
    s.witness_trusted = p.witness_key_id && options.trusted_key_id && *p.witness_key_id == *options.trusted_key_id;
    s.witness_receipt = StampReceipt{first.name, first.witness_seq, p.n};
  }
  s.witness_untied = !p.receipts.empty() && !p.direct;
  s.receipts_given = options.receipts && names_a_folder(*options.receipts) && holds_receipt_file(*options.receipts);
  s.checked_at = shown_time(checked_ts).value_or(NOT_RECORDED);
  s.code = p.chain.substr(0, CODE_LENGTH);
  // Raises a to z only and leaves digits alone: "3fa9c01b" becomes "3FA9C01B".
  for (char& c : s.code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  s.fingerprint = p.sha256;
  s.size = p.size;
  s.ns = p.ns;
  s.what = "named by its writer: " + printable_name(p.path);
  // These four steps need the fields above filled in. The front already ends in a newline, so the
  // one added for the card leaves a blank line before the details.
  s.sentence = stamp_sentence(s);
  s.front = stamp_front(s);
  s.details = stamp_details(s);
  s.card = s.front + "\n" + s.details;
  return s;
}

}  // namespace seal
