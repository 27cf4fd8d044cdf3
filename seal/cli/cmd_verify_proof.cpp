// seal verify-proof FILE: checks an inclusion proof file, or a one-record packet, with no
// store; a hosted witness's saved answers are shown beside a proof, never making it pass.
#include <filesystem>

#include "seal/cli/command.h"
#include "seal/cli/packet_report.h"
#include "seal/core/outside_json.h"
#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/evidence/hosted_record.h"
#include "seal/exports/packet_check.h"
#include "seal/platform/plain_file.h"
#include "seal/tree/proofs.h"

namespace seal::cli {
namespace {

// Decides whether an inclusion proof leads from its leaf to the root it names. run_verify_proof
// hands a packet to report_packet; any other file must be a JSON object of limited size with five
// members, or it is refused before a hosted answer is opened. The hosted answers come next and can
// only turn the result to a failure. verify_inclusion_json judges the proof last, so OK needs both
// a proof that holds and no failed answer.
constexpr std::size_t PROOF_CAP = 1048576;

// The parser stores 7 as unsigned, -1 as signed and 7.0 as floating point, so only the first of
// these passes. The second half accepts a signed value that is not negative.
bool whole_from_zero(const nlohmann::json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

int run_verify_proof(Context& ctx) {
  const Args& a = ctx.args;
  const std::string file = *a.get("FILE");
  std::error_code ec;
  // A path that is not a regular file skips the packet test and goes on to the read below, where a
  // failure becomes a refusal.
  if (std::filesystem::is_regular_file(file, ec) && is_packet(file)) return report_packet(ctx.out, file);

  std::string bytes;
  try {
    // One byte over the cap is asked for: 1048577 bytes back means the file is too large, while
    // exactly 1048576 is still taken.
    bytes = read_plain_file(file, PROOF_CAP + 1);
  } catch (const FileReadError& e) {
    throw Refused(shown_path(file) + " could not be read: " + e.what());
  }
  if (bytes.size() > PROOF_CAP) throw Refused(shown_path(file) + " is too large to be a proof");
  const nlohmann::json proof = parse_outside(bytes);
  if (proof.is_discarded()) throw Refused(shown_path(file) + " is not a proof: it is not JSON");
  if (!proof.is_object()) throw Refused(shown_path(file) + " is not a proof: it is not a JSON object");
  // All absent members are gathered before refusing, so a file without size and root is told "it
  // has no size, root" in one go.
  std::string missing;
  for (const char* key : {"leaf", "index", "size", "root", "proof"})
    if (!proof.contains(key)) missing += (missing.empty() ? "" : ", ") + std::string(key);
  if (!missing.empty()) throw Refused(shown_path(file) + " is not a proof: it has no " + missing);
  for (const char* key : {"index", "size"})
    if (!whole_from_zero(proof[key]))
      throw Refused(shown_path(file) + " is not a proof: its " + key + " is not a whole number from 0 up");
  // These copies serve the messages and the receipt check; verify_inclusion_json is given the JSON
  // values themselves.
  const auto index = proof["index"].get<std::int64_t>();
  const auto size = proof["size"].get<std::int64_t>();

  const std::vector<std::string>& hosted = a.all("--hosted");
  const std::vector<std::string>& key_files = a.all("--hosted-key");
  // One of the three options is enough to call trusted_keys, so keys or key ids given without
  // --hosted still reach it, with a count of 0.
  const TrustedKeys keys =
      hosted.empty() && key_files.empty() && a.all("--hosted-key-id").empty()
          ? TrustedKeys{}
          : trusted_keys(hosted.size(), {key_files.begin(), key_files.end()}, a.all("--hosted-key-id"));
  bool failed = false;
  for (const std::string& answer : hosted) {
    HostedRecord record;
    try {
      record = read_hosted_file(answer);
    } catch (const std::exception& e) {
      ctx.out.line("HOSTED_UNREADABLE: the hosted answer " + shown_path(answer) + " cannot be read: " + e.what());
      // Marks the failure and goes on, so that one unreadable answer does not hide what the others
      // say.
      failed = true;
      continue;
    }
    const HostedLines found = with_receipt_beside_proof(record, size, keys);
    for (const std::string& line : found.lines) ctx.out.line(line);
    for (const Problem& p : found.problems) ctx.out.line(p.line());
    failed = failed || !found.problems.empty();
  }
  // Returning before the proof is checked keeps an OK verdict from appearing beside a hosted
  // answer that failed.
  if (failed) {
    ctx.out.line("FAIL a hosted answer given could not be read, or its receipt did not check out");
    return 1;
  }
  if (verify_inclusion_json(proof["leaf"], proof["index"], proof["size"], proof["root"], proof["proof"])) {
    ctx.out.verdict("OK row " + std::to_string(index) + " is in the head of " + plural(size, "row"));
    return 0;
  }
  ctx.out.verdict("FAIL the proof for row " + std::to_string(index) + " does not lead to the head of " +
                  plural(size, "row"));
  return 1;
}

}  // namespace

// The last field is needs_store. As it is false no store is made, so run_verify_proof must not
// touch ctx.store.
extern const Command VERIFY_PROOF_COMMAND = {
    "verify-proof",
    "check a proof file or a one record packet with no store",
    [] {
      return ArgShape{{{"FILE", Positional::one, "the proof file (JSON) or one record packet (zip)"}},
                      {{"--hosted", "FILE", false, true, "a hosted witness's saved answer"},
                       {"--hosted-key", "FILE", false, true, "a hosted witness's key document"},
                       {"--hosted-key-id", "HEX", false, true, "a hosted witness key id confirmed apart"}}};
    },
    &run_verify_proof,
    false,
};

}  // namespace seal::cli
