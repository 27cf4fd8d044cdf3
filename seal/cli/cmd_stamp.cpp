// seal stamp NOTE: the receipt stamp of a note's newest row, printed as it is; writes nothing.
#include "seal/cli/command.h"
#include "seal/cli/export_options.h"
#include "seal/exports/stamp.h"

namespace seal::cli {

// Gathers the receipts, statement, namespace and pins folder into StampOptions, has make_stamp
// build the stamp from the store, and prints its card. Once make_stamp has returned, the exit code
// is 0.
extern const Command STAMP_COMMAND = {
    "stamp",
    "print the receipt stamp of a note's newest row",
    [] {
      return ArgShape{{{"NOTE", Positional::one, "the note's path"}},
                      {{"--receipts", "DIR", false, false, "the witness's receipts, kept outside the store"},
                       {"--statement", "FILE", false, false, "the witness's signed statement"},
                       {"--namespace", "NAME", false, false, "the namespace to name when the store has sealed none"}}};
    },
    [](Context& ctx) {
      // There is no --pins option here, so pins_folder is passed false and looks only at
      // SEAL_PINS, then at the store's own pins folder.
      StampOptions options{.receipts = path_option(ctx.args, "--receipts"),
                           .statement = path_option(ctx.args, "--statement"),
                           .ns = ctx.args.get("--namespace"),
                           .pins = pins_folder(ctx, false)};
      // raw adds no line feed and does not pass the card through printable, as line would.
      ctx.out.raw(make_stamp(*ctx.store, *ctx.args.get("NOTE"), options).card);
      return 0;
    },
};

}  // namespace seal::cli
