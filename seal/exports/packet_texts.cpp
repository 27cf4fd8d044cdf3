// The packet's two texts for people. Each is built from the packet's summary alone, so the
// packet's check can build them again from what it checked and compare them byte for byte.
#include <string>
#include <vector>

#include "seal/exports/packet.h"

namespace seal {
namespace {

// Puts a newline after each line, the last one too: {"a", "", "b"} becomes "a\n\nb\n", so an empty
// string in the list is a blank line on the page. The line ends are part of the bytes compared, so
// they can't be changed on their own.
std::string ended_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// One space to fill in by hand, 30 underscores wide; the qualifications lines put two side by side
// for 60. Being a std::string, it lets the literals next to it be joined with +.
const std::string BLANK(30, '_');

}  // namespace

// Starts from the fixed head of the page and pushes the rest section by section, choosing the
// words by two facts: whether the summary lists a receipt, and whether s.direct holds. No clock is
// read here, as the time of making comes from s.made, so equal summaries give equal bytes. Lines
// are broken by hand, and a change of wording or spacing makes a packet that carries the old text
// differ from the rebuilt one.
std::string exhibit_text(const PacketSummary& s) {
  const std::string index = std::to_string(s.index);
  const bool receipts = !s.receipts.empty();
  std::vector<std::string> l = {
      "EXHIBIT: ONE RECORD FROM A SEALED NOTE STORE",
      "",
      "This page describes the packet it came in. The numbers below are copied from the files in",
      "the packet, and anyone can recompute them from those files.",
      "",
      "THE RECORD",
      "  Note: " + s.path,
      "  Size: " + std::to_string(s.size) + " bytes",
      "  SHA-256 of the note's bytes: " + s.sha256,
      "  Ledger row: " + index + " (counting from 0), kind " + s.kind + ", chain " + s.chain,
      "  Time the record's own clock wrote on the row: " + s.ts,
      "  Namespace: " + s.ns,
      "  Packet made: " + s.made + ", by the record's own clock",
      "",
      "THE HEAD THE PROOF LEADS TO",
      "  Rows: " + std::to_string(s.n),
      "  Tree root: " + s.root,
      "  Head chain: " + s.head_chain,
      "",
      "WITNESS",
  };
  // Built ahead of the branches because both cases with a receipt print it, while the case with
  // none leaves it out. If the summary has receipts but no key, the line still appears, with
  // NO_VALUE in the key's place.
  const std::string key_line = "  Witness key_id: " + s.witness_key_id.value_or(NO_VALUE);
  // Receipts are tested before s.direct, so a summary with none gets these words whichever way
  // s.direct stands. What direct changes without a receipt is told further down, under WHAT THIS
  // PROVES.
  if (!receipts) {
    l.push_back("  None. No receipt a witness signed holds this row yet, so nothing outside the record");
    l.push_back("  vouches for when it existed. Pin the record and make the packet again later.");
  } else if (!s.direct) {
    l.push_back("  The packet carries the witness's receipt of the head above. That head comes after rows");
    l.push_back("  this packet does not carry, so this packet alone does not tie this row to it, or to the");
    l.push_back("  time the witness received it: a full bundle is needed to tie this row to the witnessed");
    l.push_back("  head.");
    // Prints name and witness_seq but holds back received_at, since the lines just above say this
    // packet can't tie the row to that time.
    for (const auto& r : s.receipts)
      l.push_back("  Receipt: " + r.name + " (witness_seq " + std::to_string(r.witness_seq) + ")");
    l.push_back(key_line);
  } else {
    // Here the time may be shown, because the witnessed head comes right after the row. Receipts
    // are listed in the summary's order, and the key follows once for the whole list.
    for (const auto& r : s.receipts) {
      l.push_back("  Received by the witness at " + r.received_at + " (witness_seq " + std::to_string(r.witness_seq) +
                  ")");
      l.push_back("  Receipt: " + r.name);
    }
    l.push_back(key_line);
  }
  l.push_back("");
  l.push_back("LATER RECORD");
  // Compares the record's size at packing with the n rows of the proof's head. With n 5 and a
  // current size of 8 the page says the record had 8 rows and points to consistency.json; with a
  // current size of 5 it says the head was the whole record. A const json lookup can't add a
  // missing key, so current must already hold a numeric size, and a string root for the longer
  // record.
  if (s.current["size"].get<std::int64_t>() > s.n) {
    l.push_back("  When the packet was made the record had " + std::to_string(s.current["size"].get<std::int64_t>()) +
                " rows, with root");
    l.push_back("  " + s.current["root"].get<std::string>() + ".");
    l.push_back("  consistency.json proves, against the record's own root above, that the later record is");
    l.push_back("  the head above with rows added after it, and nothing before them changed.");
  } else {
    l.push_back("  When the packet was made, the head above was the whole record.");
  }
  l.push_back("");
  l.push_back("WHAT THIS PROVES");
  l.push_back("  1. This content, byte for byte, is the note the record sealed at row " + index + ": its SHA-256");
  l.push_back("     matches the one in the row.");
  l.push_back("  2. That row is in the record at row " + index + " of the head above (proof.json).");
  // The order of these four cases matters: the first takes direct with a receipt, so s.direct
  // alone below means no receipt, and receipts alone means a head further on. Only the first may
  // name a witnessed time. Claims 3 and 4 are numbered in the two direct cases; the other two give
  // one unnumbered paragraph instead.
  if (s.direct && receipts) {
    // front() needs a receipt, which the test above ensures. Nothing here sorts the list, so the
    // summary's order decides which time is claimed.
    l.push_back("  3. The content existed in this record no later than " + s.receipts.front().received_at + ",");
    l.push_back("     the time the witness received the head.");
    l.push_back("  4. The record was not rewritten after the witness took that head: a change to this row or");
    l.push_back("     any row before it changes the head chain the witness signed, and consistency.json, when");
    l.push_back("     present, shows the later record still holds the head.");
  } else if (s.direct) {
    l.push_back("  3. The content existed in this record when the packet was made; nothing outside the");
    l.push_back("     record vouches for an earlier time.");
    l.push_back("  4. Without a witness receipt this packet cannot show the record was not rewritten before");
    l.push_back("     the packet was made; it shows only that the row is in the head above.");
  } else if (receipts) {
    l.push_back("  This packet alone proves nothing about time. The head the witness signed comes after");
    l.push_back("  rows this packet does not carry, so its signature does not reach this row from here:");
    l.push_back("  a full bundle is needed to tie this row to the witnessed head.");
  } else {
    l.push_back("  This packet alone proves nothing about time: no receipt a witness signed holds this row,");
    l.push_back("  and the head above comes after rows this packet does not carry.");
  }
  l.push_back("");
  // With no receipt the whole section is left out. Each branch therefore pushes its own closing
  // blank line; one shared push after the test would leave two blank lines in a row when the
  // section is missing.
  if (receipts && s.direct) {
    l.push_back("HOW THE WITNESS IS TIED IN");
    // Rows count from 0, so the point right after row 4 is a head of 5 rows with row 4 as its
    // last. No later row stands between the row and the signed chain.
    l.push_back("  The head the witness signed is the point right after this row, so its chain is computed");
    l.push_back("  from row.json itself: the witness's signature covers this row directly.");
    l.push_back("");
  } else if (receipts) {
    l.push_back("HOW THE WITNESS IS TIED IN");
    l.push_back("  It is not, from this packet alone. The head the witness signed comes after other rows,");
    l.push_back("  which are not in this packet, and the tree root beside it is the record's own word");
    l.push_back("  (bundle_index.json and its pins), not the witness's signature. A full bundle is needed");
    l.push_back("  to tie this row to the witnessed head.");
    l.push_back("");
  }
  l.push_back("WHAT THIS DOES NOT PROVE");
  l.push_back("  1. That anything the note says is true. The seal records what was written, not whether it");
  l.push_back("     is right.");
  l.push_back("  2. Who wrote the note. The record shows content and order, not authorship; anyone with");
  l.push_back("     access to the store could have written it.");
  l.push_back("  3. Anything that was never recorded, or that happened outside the record.");
  // The words "witnessed time above" need a time printed earlier on the page, so tied() has to
  // agree with the receipts and direct tests used higher up.
  if (s.tied()) {
    l.push_back("  4. When the note was really written, beyond the witnessed time above. The time on the row");
    l.push_back("     is the record's own clock, which its owner controls.");
  } else {
    l.push_back("  4. When the note was really written. The time on the row is the record's own clock, which");
    l.push_back("     its owner controls.");
  }
  l.push_back("  5. That the witness is who it says it is. Compare the witness key_id above with the one the");
  l.push_back("     witness publishes.");
  l.push_back("");
  l.push_back("HOW TO CHECK IT");
  l.push_back("  With the seal installed: seal verify-proof PACKET.zip (or seal verify-bundle PACKET.zip).");
  l.push_back("  It recomputes every hash in the packet and prints OK, UNVERIFIED (a step this packet");
  l.push_back("  cannot check alone) or FAIL, with the reason.");
  l.push_back("  By hand: compute the SHA-256 of the note file and compare it with the value above and with");
  l.push_back("  the sha256 field in row.json.");
  l.push_back("");
  l.push_back("This page is a description, not legal advice. Nothing in it claims the record is admissible.");
  return ended_lines(l);
}

// Lays out a form to be signed by hand. The opening list holds items 1 to 6, where only item 3
// takes values from the summary, and the heading of item 7; the rest is pushed after it because
// item 7's words depend on the receipts. As with the exhibit, the same summary must give the same
// bytes.
std::string certification_text(const PacketSummary& s) {
  std::vector<std::string> l = {
      "CERTIFICATION OF A RECORD COPIED FROM AN ELECTRONIC DEVICE, STORAGE MEDIUM, OR FILE,",
      "IDENTIFIED BY ITS HASH VALUE",
      "",
      "(A template in the shape of a certification under Federal Rule of Evidence 902(14), read",
      "with Rule 902(11). Fill in every blank. Print it or copy it out of the packet first: the",
      "copy inside the packet must stay as it is, or the packet's check fails.)",
      "",
      "NOT LEGAL ADVICE. This template is offered as a starting point only. Whether a",
      "certification like this is accepted, and in what words, is for a lawyer where the case is",
      "heard and for the court. Nothing in it claims the record is admissible, or that what the",
      "record says is true.",
      "",
      "I, " + BLANK + ", declare as follows:",
      "",
      "1. I am " + BLANK + " (title or role) at " + BLANK,
      "   (organization, if any). My qualifications to make this certification are:",
      "   " + BLANK + BLANK,
      "   " + BLANK + BLANK,
      "",
      "2. The record identified below was copied from an electronic file kept in a sealed note",
      "   store, a record in which every write is chained by SHA-256 to the writes before it.",
      "",
      "3. The record is identified by this process of digital identification:",
      "   File name in the record: " + s.path,
      "   Size: " + std::to_string(s.size) + " bytes",
      "   Hash algorithm: SHA-256",
      "   Hash value: " + s.sha256,
      "   Ledger row: " + std::to_string(s.index) + "; tree head of " + std::to_string(s.n) + " rows with root",
      "   " + s.root,
      "",
      "4. On " + BLANK + " (date), I computed the SHA-256 hash value of the copy",
      "   offered with this certification and compared it with the hash value above. They are",
      "   identical.",
      "",
      "5. I checked the packet the copy came in with the following tool and version, which",
      "   reported that every hash in it holds: " + BLANK,
      "   Its result, word for word: " + BLANK,
      "",
      "6. The process described above produces an accurate result: two files with the same SHA-256",
      "   hash value are, for every practical purpose, identical copies.",
      "",
      "7. Statements I make about the record's time are limited to the witness receipt it carries:",
  };
  // Finishes the sentence item 7 leaves open at its colon, so each case has to add words. tied()
  // is asked before front(), which needs a receipt to exist.
  if (s.tied()) {
    l.push_back("   " + s.receipts.front().received_at + " (time received by the witness).");
  } else if (!s.receipts.empty()) {
    // A receipt that doesn't tie gives no time here, or the signer would declare more than the
    // packet shows.
    l.push_back("   none from this packet alone; the witness receipt it carries is of a later head, and a");
    l.push_back("   full bundle is needed to tie this record to the witnessed head.");
  } else {
    l.push_back("   none; no witness receipt holds this record.");
  }
  // The closing follows item 7, which runs to one line or two, so it can't sit in the list above.
  // The temporary vector lives until the loop ends, and each line is copied out of it.
  for (const std::string& line : std::vector<std::string>{
           "",
           "I declare under penalty of perjury under the laws of",
           BLANK + " that the foregoing is true and correct.",
           "",
           "Executed on " + BLANK + " (date) at " + BLANK + " (place).",
           "",
           "Signature: " + BLANK,
           "Printed name: " + BLANK,
           "",
           "A party offering a record this way generally must give every adverse party reasonable",
           "written notice before the trial or hearing, and make the record and this certification",
           "available for inspection. Ask a lawyer what applies.",
       })
    l.push_back(line);
  return ended_lines(l);
}

}  // namespace seal
