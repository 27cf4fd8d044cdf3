// seal sync [--reason R] [PATH ...]: lists the notes changed outside the store, or seals them
// with the reason.
#include "seal/cli/note_text.h"
#include "seal/core/plural.h"
#include "seal/notes/sealed.h"
#include "seal/store/note_path.h"
#include "seal/store/store_layout.h"

namespace seal::cli {

// Compares the notes folder with the store through SealedNotes::sync, whose one call serves both
// uses of the command. Without --reason the differences come back as changes and are printed as
// problems, with exit code 1 when there are some. With --reason they come back as rows, each
// printed by its kind, and the exit code is 0.
extern const Command SYNC_COMMAND = {
    "sync",
    "list the notes changed outside the store, or seal them with a reason",
    [] {
      return ArgShape{{{"PATH", Positional::any, "only these notes"}},
                      {{"--reason", "R", false, false, "seal the changes with this reason"},
                       {"--root", "DIR", false, false, "the store folder"}}};
    },
    [](Context& ctx) {
      // SealedNotes takes over the store here, so ctx.store is empty from this line on and must
      // not be used below.
      SealedNotes sealed(std::move(ctx.store), StoreLayout{ctx.root}.notes());
      std::optional<std::vector<std::string>> paths;
      // No PATH leaves paths unset, which stands for all notes; an empty list is never passed.
      if (!ctx.args.all("PATH").empty()) paths = ctx.args.all("PATH");
      const std::optional<std::string> reason = ctx.args.get("--reason");
      SyncResult result = sealed.sync(reason, paths);
      if (!reason) {
        for (const auto& p : result.changes) ctx.out.problem(p);
        if (result.changes.empty()) {
          ctx.out.verdict("OK nothing changed outside the store");
          return 0;
        }
        ctx.out.verdict("FAIL " + plural(static_cast<std::int64_t>(result.changes.size()), "file") +
                        " changed outside the store");
        return 1;
      }
      for (const auto& row : result.rows) {
        const std::string kind = kind_of(row);
        if (kind == KIND_SYNCED)
          ctx.out.line("synced " + path_and_chain(row) + " (unsealed, store is paused)");
        else if (kind == KIND_ADOPTED)
          ctx.out.line("adopted " + path_and_chain(row));
        else
          ctx.out.line("corrected " + path_and_chain(row));
      }
      // No rows means there was nothing to seal, which is still OK: a reason given for an
      // unchanged store is no failure.
      ctx.out.verdict(result.rows.empty() ? "OK nothing changed outside the store"
                                          : "OK " + plural(static_cast<std::int64_t>(result.rows.size()), "file") +
                                                " sealed with the reason given");
      return 0;
    },
};

}  // namespace seal::cli
