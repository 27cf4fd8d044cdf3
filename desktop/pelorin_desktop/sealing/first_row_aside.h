#pragma once
// Setting the ledger's unheaded first row aside into the store's quarantine, with the sealed
// copy it names: the row and the copy go together or not at all. Used when setup starts the
// record again after a first row its gate would not have written, and when a first seal could
// not save its head. The caller holds the store's lock; the store itself cuts the row.
#include <functional>
#include <string>

namespace desktop {

class Engine;
class LedgerAccess;

// How the row is set aside.
struct AsideSteps {
  // Cuts the row alone, leaving the sealed copy where it is.
  bool keep_copy = false;
  // For tests: runs after the row's copy is made and before the ledger is cut.
  std::function<void()> after_copy{};
};

// Sets the first row and the copy of path aside through the ledger the caller holds; gives the
// quarantine folder's name. Refused (desktop::Error, refused) with the sentence of the step that
// stopped it: a ledger path that is a link, a saved head (or one that cannot be read), or the
// store's own refusal. What the store remembers of the ledger is dropped either way.
std::string set_aside_first_row(Engine& engine, LedgerAccess& ledger, const std::string& path,
                                const AsideSteps& steps = {});

}  // namespace desktop
