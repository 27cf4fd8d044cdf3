// seal history PATH: one note's history lines, oldest first.
#include "seal/cli/command.h"

namespace seal::cli {

extern const Command HISTORY_COMMAND = {
    "history",
    "print the history lines of one note",
    [] {
      return ArgShape{{{"PATH", Positional::one, "the note's path under notes/"}}, {}};
    },
    [](Context& ctx) {
      for (const std::string& line : ctx.store->history(*ctx.args.get("PATH"))) ctx.out.line(line);
      return 0;
    },
};

}  // namespace seal::cli
