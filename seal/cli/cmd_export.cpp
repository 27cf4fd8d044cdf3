// seal export --out FILE: the whole store as one bundle anyone can check without it.
#include "seal/cli/command.h"
#include "seal/cli/export_options.h"
#include "seal/core/plural.h"
#include "seal/core/quoted.h"
#include "seal/exports/bundle.h"
#include "seal/exports/manifest.h"

namespace seal::cli {

// Writes the whole store into one bundle file and then says what went in. The options are gathered
// from the line into an ExportOptions, export_bundle does the work, and the two output lines are
// built from the summary it returns. They come after that call, so an export that throws prints no
// "exported" line.
extern const Command EXPORT_COMMAND = {
    "export",
    "write the export bundle of the whole store",
    [] {
      return ArgShape{
          {},
          {{"--out", "FILE", true, false, "the bundle to write; never written over"},
           {"--pins", "DIR", false, false, "the pins folder (default: SEAL_PINS, else pins in the store folder)"},
           {"--receipts", "DIR", false, false, "the witness's receipts, kept outside the store"},
           {"--namespace", "NAME", false, false, "the namespace to name when the store has sealed none"},
           {"--statement", "FILE", false, false, "the witness's signed statement"},
           {"--witness-key-id", "HEX", false, false, "the witness the bundle names"},
           {"--timestamps", "DIR", false, false, "RFC 3161 timestamp tokens, kept outside the store"}}};
    },
    [](Context& ctx) {
      // Dereferenced without a test because --out is declared required, and parse_args throws
      // UsageError when a required argument is missing. The other options may be absent and stay
      // optional.
      const std::string out = *ctx.args.get("--out");
      ExportOptions options{.pins = pins_folder(ctx, true),
                            .receipts = path_option(ctx.args, "--receipts"),
                            .ns = ctx.args.get("--namespace"),
                            .statement = path_option(ctx.args, "--statement"),
                            .witness_key_id = ctx.args.get("--witness-key-id"),
                            .timestamps = path_option(ctx.args, "--timestamps")};
      const ExportSummary summary = export_bundle(*ctx.store, out, options);
      ctx.out.line("exported " + plural(summary.rows, "row") + ", " + plural(summary.notes, "note") + ", " +
                   plural(summary.pins, "pin") + " to " + printable(out));
      // The last character of the JSON text is dropped before line() prints it. pop_back on an
      // empty string is undefined, so spaced_json_line must return at least one character.
      std::string head = spaced_json_line(summary.head);
      head.pop_back();
      ctx.out.line("head: " + head);
      return 0;
    },
};

}  // namespace seal::cli
