// seal write PATH [TEXT]: writes a note unless its newest row already holds the same text.
#include "seal/cli/note_text.h"
#include "seal/notes/sealed.h"

namespace seal::cli {

extern const Command WRITE_COMMAND = {
    "write",
    "write a note, unless its newest row already holds the same text",
    [] {
      return ArgShape{{{"PATH", Positional::one, "the note's path inside notes/"},
                       {"TEXT", Positional::optional, "the note's text (default: all of standard input)"}},
                      {}};
    },
    [](Context& ctx) {
      const std::string path = *ctx.args.get("PATH");
      // The write reads the ledger once (for the notes' newest rows) and ends; later steps
      // use what that read found, never the ledger's old bytes, so no digest of them is kept.
      ctx.store->keep_ledger_digest = false;
      // Nor does anything after it use the tree or verify's judgement of each row: the read
      // takes only what the notes' checks use.
      ctx.store->whole_notes_read = false;
      // And it reads the ledger before it takes the lock, so that writers in other processes
      // wait only while it reads the rows added since.
      ctx.store->read_before_lock = true;
      std::optional<Row> row = write_unless_same(*ctx.store, path, note_text(ctx));
      if (!row)
        ctx.out.line("unchanged " + shown_path(path) + ", nothing written");
      else
        ctx.out.line("sealed " + path_and_chain(*row) + unsealed_mark(*row));
      return 0;
    },
};

}  // namespace seal::cli
