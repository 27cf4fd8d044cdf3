// seal adopt --notes FOLDER: seals every file of the notes folder that has no row.
#include "seal/cli/note_text.h"
#include "seal/core/plural.h"
#include "seal/notes/sealed.h"

namespace seal::cli {

// Seals every file of the notes folder that has no row yet. The context's store is moved into a
// SealedNotes built on the --notes folder, and from then on the handler reaches the store through
// that object. Its adopt call returns the new rows; each becomes one "adopted" line, and the
// verdict counts them.
extern const Command ADOPT_COMMAND = {
    "adopt",
    "seal every file of the notes folder that has no row",
    [] {
      return ArgShape{
          {},
          {{"--notes", "FOLDER", true, false, "the store's notes folder"},
           {"--reason", "R", false, false, "why the files are sealed (needed once the ledger has note rows)"},
           {"--namespace", "NAME", false, false, "the namespace the store is witnessed under"},
           {"--namespace-from-folder", "", false, false, "take the namespace from the store folder's name"},
           {"--witness-key-id", "HEX", false, false, "the witness whose receipts are believed"},
           {"--root", "DIR", false, false, "the store folder"}}};
    },
    [](Context& ctx) {
      SealedNotes sealed(std::move(ctx.store), *ctx.args.get("--notes"));
      // Set through sealed.store because ctx.store has been moved from, and set before adopt so
      // that the key id is in place while the rows are made.
      sealed.store->witness_key_id = ctx.args.get("--witness-key-id");
      std::vector<Row> rows = sealed.adopt({.reason = ctx.args.get("--reason"),
                                            .namespace_name = ctx.args.get("--namespace"),
                                            .namespace_from_folder = ctx.args.has("--namespace-from-folder")});
      for (const auto& row : rows) ctx.out.line("adopted " + path_and_chain(row));
      ctx.out.verdict("OK " + plural(static_cast<std::int64_t>(rows.size()), "file") + " adopted");
      return 0;
    },
};

}  // namespace seal::cli
