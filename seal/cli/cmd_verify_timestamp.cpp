// seal verify-timestamp TOKEN --roots FILE (--file DATA | --sha256 HEX) [--nonce N]: checks
// an RFC 3161 timestamp token offline, with no store, against the roots the person trusts.
#include <algorithm>

#include "seal/cli/command.h"
#include "seal/core/refused.h"
#include "seal/core/sha256.h"
#include "seal/evidence/timestamp_check.h"
#include "seal/platform/plain_file.h"

namespace seal::cli {
namespace {

// A file read whole, up to the token limit; more is refused with too_large.
std::string read_capped(const std::string& path, const std::string& too_large) {
  std::string bytes;
  try {
    bytes = read_plain_file(path, tsp::MAX_TOKEN + 1);
  } catch (const FileReadError& e) {
    throw Refused(shown_path(path) + " could not be read: " + e.what());
  }
  if (bytes.size() > tsp::MAX_TOKEN) throw Refused(shown_path(path) + " " + too_large);
  return bytes;
}

int run_verify_timestamp(Context& ctx) {
  const Args& args = ctx.args;
  // A nonce is any whole number: a request's is often 64 random bits, more than a long holds.
  const std::optional<std::string> nonce =
      args.get("--nonce") ? std::optional(whole_number_text("--nonce", *args.get("--nonce")).decimal) : std::nullopt;
  const auto file = args.get("--file");
  const auto sha256 = args.get("--sha256");
  if (file.has_value() == sha256.has_value()) throw Refused("give --file or --sha256, one of them");

  const std::string token = read_capped(*args.get("TOKEN"), "is too large to be a timestamp token");
  const std::string roots = read_capped(*args.get("--roots"), "is too large to be a file of trusted roots");
  std::string covered;
  if (sha256) {
    if (!is_lower_hex(*sha256, 64)) throw Refused("--sha256 must be 64 lower case hex characters");
    covered = from_hex(*sha256);
  } else {
    try {
      covered = read_plain_file(*file);
    } catch (const FileReadError& e) {
      throw Refused(shown_path(*file) + " could not be read: " + e.what());
    }
  }

  tsp::Checked checked;
  try {
    checked = tsp::check(token, roots,
                         sha256 ? tsp::Covered{.data = std::nullopt, .digest = covered}
                                : tsp::Covered{.data = covered, .digest = std::nullopt},
                         nonce);
  } catch (const tsp::TokenError& e) {
    ctx.out.line("FAIL " + e.line());
    return 1;
  }
  if (sha256 && checked.hash_name != "sha256") {
    ctx.out.line("FAIL TIMESTAMP_IMPRINT: the token is over a " + checked.hash_name + " hash, and --sha256 was given");
    return 1;
  }
  ctx.out.line("OK " + checked.line());
  return 0;
}

}  // namespace

extern const Command VERIFY_TIMESTAMP_COMMAND = {
    "verify-timestamp",
    "check a timestamp token with no store",
    [] {
      return ArgShape{{{"TOKEN", Positional::one, "the timestamp token or reply (DER)"}},
                      {{"--roots", "FILE", true, false, "the timestamp authority roots trusted, in PEM form"},
                       {"--file", "DATA", false, false, "the data the token covers"},
                       {"--sha256", "HEX", false, false, "the SHA-256 of the data the token covers"},
                       {"--nonce", "N", false, false, "the nonce the request sent, when it sent one"}}};
    },
    &run_verify_timestamp,
    false,
};

}  // namespace seal::cli
