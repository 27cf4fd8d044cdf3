/*
 * Exports the whole record as a zip, then writes a witness note and a readme beside it and checks
 * the bundle. One witness text, built from the kept receipts, goes into the zip's comment, the
 * note, the readme and the answer, so they cannot disagree. The bundle is written straight to its
 * final name, which is picked free beforehand, and stays there even when the check finds problems;
 * the answer then has ok false. The check runs on the zip as it stands with its comment.
 */
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/outputs/carried_files.h"
#include "desktop/pelorin_desktop/outputs/output_files.h"
#include "desktop/pelorin_desktop/outputs/outputs.h"
#include "desktop/pelorin_desktop/outputs/zip_comment.h"
#include "desktop/pelorin_desktop/scope/engine_scope.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "seal/platform/temporary_folder.h"
#include "seal/platform/whole_file.h"

namespace desktop::outputs {
namespace {

namespace fs = std::filesystem;

// Three cases in order: receipts carried, receipts left out with a reason, and no witness at all.
// Receipts without a statement are still carried, with a sentence on what cannot be checked.
std::string witness_text(const KeptReceipts& kept) {
  if (!kept.receipts.empty()) {
    const std::size_t n = kept.receipts.size();
    std::string text = "This bundle carries " + (n == 1 ? std::string("1 receipt") : std::to_string(n) + " receipts") +
                       " from the outside witness you set up, whose key id is " + kept.witness_key_id.value_or("") +
                       ". Each receipt is that witness's signed word that it saw your record as it stood at the time "
                       "it gives.";
    if (!kept.statement)
      text +=
          " The witness's signed statement is not kept on this computer, so the receipts' signatures cannot be "
          "checked from the bundle alone; save it from your witness as witness_statement.json in the receipts "
          "folder of your engine folder, then make the bundle again.";
    return text;
  }
  if (!kept.left_out.empty())
    return "No receipt from your outside witness is in this bundle: " + kept.left_out +
           ". A receipt that cannot be checked, or that does not match your record, is not proof of it.";
  return "No outside witness was used. This bundle shows the record is whole and unchanged as this computer holds "
         "it. Nothing outside this computer vouches for when it was made.";
}

std::int64_t practice_rows(seal::Store& store) {
  std::int64_t count = 0;
  for (const seal::Row& row : store.rows()) {
    const auto sample = row.find("sample");
    // The type is looked at first because reading a bool from another JSON type throws; a sample
    // holding the text "true" is not counted.
    if (sample != row.end() && sample->is_boolean() && sample->get<bool>()) ++count;
  }
  return count;
}

}  // namespace

nlohmann::ordered_json Outputs::make_proof(const fs::path& folder) const {
  return in_desktop_terms([&] { return proof_in(folder); });
}

nlohmann::ordered_json Outputs::proof_in(const fs::path& folder) const {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) refuse(folder.string() + " is not a folder");
  std::unique_ptr<seal::Store> store = fresh_store(engine_);
  if (store->head().size() == 0) refuse(std::string(NOTHING_SEALED));

  fs::path bundle = folder / ("pelorin-proof-" + proof_stamp() + ".zip");
  // Counting starts at 2, so when the plain stamped name is taken the next one tried ends in
  // -2.zip, then -3.zip.
  for (int n = 2; taken(bundle); ++n)
    bundle = folder / ("pelorin-proof-" + proof_stamp() + "-" + std::to_string(n) + ".zip");
  const KeptReceipts kept = this->kept();
  // Unlike a court packet, a bundle takes receipts without the signed statement; options.statement
  // is then left empty.
  const bool carried = !kept.receipts.empty();

  nlohmann::ordered_json summary;
  {
    seal::TemporaryFolder scratch("pelorin-proof-");
    const CarriedFolders files = write_carried(scratch.path(), kept);
    seal::ExportOptions options;
    if (carried) {
      options.pins = files.pins;
      options.receipts = files.receipts;
      options.statement = files.statement;
      options.ns = kept.ns;
      options.witness_key_id = kept.witness_key_id;
    }
    summary = seal::export_bundle(bundle, options, seal::StoreRoot(*store));
  }

  const std::string witness = witness_text(kept);
  // The comment changes the zip itself, so it is set before verify_bundle reads the file.
  set_zip_comment(bundle, witness);
  const std::string stem = bundle.stem().string();
  // Receipts left out for a reason also get -witness.txt, since the note then says why;
  // -no-witness.txt is for when there was neither a receipt nor a reason.
  const fs::path witness_file =
      folder / (stem + (carried || !kept.left_out.empty() ? "-witness.txt" : "-no-witness.txt"));
  seal::write_whole_file(witness_file, witness + "\n");
  const std::string scope = scope::text(engine_);
  const std::string file = bundle.filename().string();
  const fs::path readme = folder / (stem + "-readme.txt");
  seal::write_whole_file(readme, "This is the readme for the proof bundle " + file + ", made by Pelorin.\n\n" +
                                     "What is sealed, and what is pinned, as the record stood when this bundle was "
                                     "made:\n" +
                                     scope + "\n\n" + witness + "\n\n" +
                                     "Anyone can check the bundle without this computer: seal verify-bundle " + file +
                                     ". The last line it prints must start with OK.\n");

  const seal::Checked checked = seal::verify_bundle(bundle, seal::VerifyBundleArgs{.cadence = SEAL_CADENCE});
  nlohmann::ordered_json problems = nlohmann::ordered_json::array();
  for (const seal::Problem& problem : checked.problems) problems.push_back(problem.line());
  // A reason for leaving receipts out counts as a problem, so ok is false even when the bundle
  // itself verifies.
  if (!kept.left_out.empty()) problems.push_back(left_out_problem(kept.left_out));
  const std::int64_t samples = practice_rows(*store);

  nlohmann::ordered_json out;
  out["ok"] = checked.manifest_ok && problems.empty();
  out["file"] = bundle.string();
  out["rows"] = summary["rows"];
  out["sample_rows"] = samples;
  out["pins"] = summary["pins"];
  out["receipts"] = carried ? kept.receipts.size() : 0;
  out["witness"] = witness;
  out["witness_file"] = witness_file.string();
  out["scope"] = scope;
  out["readme"] = readme.string();
  // For 0 the line is empty, for 1 it begins "1 of these rows is", and for 3 it begins "3 of these
  // rows are".
  out["sample_line"] = samples == 0 ? std::string()
                                    : std::to_string(samples) + " of these rows " + (samples == 1 ? "is" : "are") +
                                          " the first run tour's practice, marked sample in the bundle's ledger: the "
                                          "tour's, not yours.";
  out["lines"] = checked.lines;
  out["problems"] = std::move(problems);
  return out;
}

}  // namespace desktop::outputs
