/*
 * Cuts the ledger's first row only after two checks: the ledger's path is no link, and no head has
 * been saved. A saved head would go on naming a row that was cut away.
 */
#include "desktop/pelorin_desktop/sealing/first_row_aside.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/store/ledger_access.h"
#include "desktop/pelorin_desktop/store/ledger_link.h"

namespace desktop {

std::string set_aside_first_row(Engine& engine, LedgerAccess& ledger, const std::string& path,
                                const AsideSteps& steps) {
  if (const std::optional<std::string> link = ledger_link_problem(engine))
    refuse(*link + "; so its first row was not set aside");
  bool saved = false;
  // A head that cannot be read refuses as well, since it does not show that none was saved.
  try {
    saved = read_head(engine).has_value();
  } catch (const Error& e) {
    refuse(std::string(e.what()) + "; so the first row of sealed/ledger.jsonl was not set aside");
  }
  if (saved) refuse("seal_head.json saves a head, so the first row of sealed/ledger.jsonl was not set aside");
  // Its destructor runs on return and on a throw alike, so from here on what the ledger kept in
  // memory is dropped even if the cut stops partway.
  struct Forget {
    LedgerAccess& ledger;
    ~Forget() { ledger.forget_kept(); }
  };
  const Forget forget{ledger};
  try {
    return ledger.set_aside_first_row(
        seal::FirstRowCut{.path = path,
                          .keep_copy = steps.keep_copy,
                          .then = "; move sealed/ledger.jsonl aside by hand, then run setup again",
                          .then_put_back = "; move seal_pending.json aside by hand",
                          .after_copy = steps.after_copy});
  } catch (const seal::Refused& e) {
    refuse(e.what());
  }
}

}  // namespace desktop
