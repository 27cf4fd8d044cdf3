#pragma once
// The few fields of a ledger row that verify since a checkpoint and the trim of old versions
// read for themselves, all in this one place: everything else they learn of rows comes from
// the verifier and the readers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_row.h"

namespace seal {

// One line of the ledger as the store hands it out: its row, or the unreadable line it is.
LedgerLine row_of_line(std::string_view line);

// The tip of a checkpoint: its "chain" and "ts" as found, null where absent.
struct TipFacts {
  Json chain;
  Json ts;
};
TipFacts tip_facts(std::string_view line);

// What a row says of a note's bytes.
struct VersionFacts {
  bool readable = false;            // a row, not a line that is not one
  std::string kind;                 // "write" when the row names none
  std::optional<std::string> path;  // the "path" when it is text
  Json sha256;                      // as found, null when absent
  Json size;                        // as found, null when absent
  std::optional<std::string> ts;    // a valid store timestamp, else none
};
// A line as the store hands it out; an unreadable line gives facts that are not readable.
VersionFacts version_facts(const LedgerLine& line);

}  // namespace seal
