#pragma once
// Reading one witness for verify: a witness base address (its key, the signed receipt of
// its newest row, its signed rows answer and its newest fold) or a copy of its public
// export folder, turned into one look. Everything read is checked again before it counts;
// a fault of the source is a problem or a note, never a refusal.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "witness/client/http.h"
#include "witness/lib/core/json_value.h"

namespace witness::client {

struct Look {
  std::string source;                              // base address or export folder as given
  std::optional<std::string> id;                   // did:key, none when unknown or unproven
  std::optional<WitnessKey> key;                   // the key that was served or found
  std::optional<std::vector<witness::Json>> rows;  // oldest first
  std::size_t covered = 0;                         // leading rows a witness signature covers
  bool live = false;                               // read over an address
  std::optional<std::string> fold_day;             // day of the newest signed fold known
  bool fold_known = false;                         // the fold situation was read
  bool proven = false;                             // the key was shown to sign what was read
  std::optional<std::string> served_at;            // the signed envelope's time
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  std::vector<std::string> fetched;
};

// Over a base address already checked, for a namespace.
Look read_witness(const std::string& base, const std::string& ns, const HttpOptions& http);

// From an export folder, for a namespace.
Look read_export(const std::string& folder, const std::string& ns);

// Adds the note on rows after the covered ones, when there are any.
void add_uncovered_note(Look& look, const std::string& ns, const std::string& place);

}  // namespace witness::client
