#pragma once
// What setting the ledger's one row aside is told, for a writer that keeps its first row only
// once it has recorded the head that row makes (Store::set_aside_first_row): the store and
// every program that asks for it use this one type.
#include <functional>
#include <string>

namespace seal {

struct FirstRowCut {
  // The note whose copy goes with the row (none moves when it is not a plain note path, or
  // no plain file stands at its place).
  std::string path{};
  // Cuts the row alone, leaving the note's copy where it is.
  bool keep_copy = false;
  // What a person does next, ending each refusal that leaves the ledger as it was ("; ...").
  std::string then{};
  // The same for the refusal that leaves the row cut and not put back.
  std::string then_put_back{};
  // For tests: runs after the row's copy is made and before the ledger is cut.
  std::function<void()> after_copy{};
};

}  // namespace seal
