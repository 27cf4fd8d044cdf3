#include "desktop/pelorin_desktop/sealing/first_row_aside.h"

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop {

std::string set_aside_first_row(const FirstRowAside& aside, const std::string& path) {
  if (const std::optional<std::string> link = aside.link_problem())
    refuse(*link + "; so its first row was not set aside");
  bool saved = false;
  try {
    saved = aside.head_saved();
  } catch (const Error& e) {
    refuse(std::string(e.what()) + "; so the first row of sealed/ledger.jsonl was not set aside");
  }
  if (saved) refuse("seal_head.json saves a head, so the first row of sealed/ledger.jsonl was not set aside");
  struct Forget {
    const FirstRowAside& aside;
    ~Forget() { aside.forget_kept(); }
  };
  const Forget forget{aside};
  try {
    return aside.cut(seal::FirstRowCut{.path = path,
                                       .keep_copy = aside.keep_copy,
                                       .then = "; move sealed/ledger.jsonl aside by hand, then run setup again",
                                       .then_put_back = "; move seal_pending.json aside by hand",
                                       .after_copy = aside.after_copy});
  } catch (const seal::Refused& e) {
    refuse(e.what());
  }
}

}  // namespace desktop
