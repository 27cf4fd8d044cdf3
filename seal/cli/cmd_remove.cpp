// seal remove PATH --reason R: deletes a note and seals that.
#include "seal/cli/note_text.h"
#include "seal/notes/sealed.h"
#include "seal/store/note_path.h"
#include "seal/store/store_layout.h"

namespace seal::cli {

// Deletes a note and seals the deletion with its reason. The store is moved into a SealedNotes
// over the notes folder under ctx.root, so ctx.store must not be used afterwards; the printed line
// is built from the row that remove returns.
extern const Command REMOVE_COMMAND = {
    "remove",
    "delete a note and seal that, with a reason",
    [] {
      return ArgShape{{{"PATH", Positional::one, "the note's path inside notes/"}},
                      {{"--reason", "R", true, false, "why the note is removed"},
                       {"--root", "DIR", false, false, "the store folder"}}};
    },
    [](Context& ctx) {
      SealedNotes sealed(std::move(ctx.store), StoreLayout{ctx.root}.notes());
      Row row = sealed.remove(*ctx.args.get("PATH"), *ctx.args.get("--reason"));
      ctx.out.line("removed " + path_and_chain(row) + unsealed_mark(row));
      return 0;
    },
};

}  // namespace seal::cli
