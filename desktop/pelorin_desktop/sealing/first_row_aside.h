#pragma once
// Setting the ledger's unheaded first row aside into the store's quarantine, with the sealed
// copy it names: the row and the copy go together or not at all. Used when setup starts the
// record again after a first row its gate would not have written, and when a first seal could
// not save its head. The caller holds the store's lock; the store itself cuts the row.
#include <functional>
#include <optional>
#include <string>

#include "seal/public/seal.h"

namespace desktop {

// What the set-aside asks of the folder and its store.
struct FirstRowAside {
  // The ledger path's link problem, or none.
  std::function<std::optional<std::string>()> link_problem;
  // Whether a head is saved; raises the reader's refusal when it cannot be read.
  std::function<bool()> head_saved;
  // Drops what the kept store remembers of the ledger.
  std::function<void()> forget_kept;
  // The store's own set-aside of its first row, under the caller's hold of its lock; gives the
  // new quarantine folder's name.
  std::function<std::string(const seal::FirstRowCut&)> cut;
  // Cuts the row alone, leaving the sealed copy where it is.
  bool keep_copy = false;
  // For tests: runs after the row's copy is made and before the ledger is cut.
  std::function<void()> after_copy;
};

// Sets the first row and the copy of path aside; gives the quarantine folder's name. Refused
// (desktop::Error, refused) with the sentence of the step that stopped it.
std::string set_aside_first_row(const FirstRowAside& aside, const std::string& path);

}  // namespace desktop
