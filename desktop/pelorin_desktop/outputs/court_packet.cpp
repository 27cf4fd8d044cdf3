/*
 * Makes a court packet for one sealed file and lets it reach the name the person picked only after
 * it has passed its check. The packet is written under a hidden temporary name in the target's
 * folder, checked there, and then linked or renamed into place, so a failed one never stands at
 * the target. Some outcomes come back as JSON answers with ok false, such as a name already in use
 * or a packet that does not check out, while others, such as an empty record, are thrown. The PDF
 * pages are made last, from the texts the check gave back.
 */
#include <cerrno>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/outputs/carried_files.h"
#include "desktop/pelorin_desktop/outputs/output_files.h"
#include "desktop/pelorin_desktop/outputs/outputs.h"
#include "desktop/pelorin_desktop/own_files/output_names.h"
#include "desktop/pelorin_desktop/own_files/packet_refusal.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "seal/platform/temporary_folder.h"

namespace desktop::outputs {
namespace {

namespace fs = std::filesystem;

const char* const NEVER_OVER =
    "No court packet was made: a packet is never written over an existing file; pick a new name.";

nlohmann::ordered_json exists_answer() {
  nlohmann::ordered_json out;
  out["ok"] = false;
  out["exists"] = true;
  out["error"] = NEVER_OVER;
  return out;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // An empty from matches at every position, so the loop below would never end.
  if (from.empty()) return;
  // The search goes on after the text just put in, so a to that itself contains from is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// A line of the check with the temporary file's path, then its name, put as the target's.
std::string as_target(std::string line, const fs::path& temporary, const fs::path& target) {
  // The whole path goes first: for a bare target a.zip, ./.a.making-1f.zip becomes a.zip, where
  // replacing the name first would leave ./a.zip.
  replace_all(line, temporary.string(), target.string());
  replace_all(line, temporary.filename().string(), target.filename().string());
  return line;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "; ") + line;
  return out;
}

}  // namespace

nlohmann::ordered_json Outputs::make_packet(std::string_view rel, const fs::path& given) const {
  return in_desktop_terms([&] { return packet_at(rel, given); });
}

nlohmann::ordered_json Outputs::packet_at(std::string_view rel, const fs::path& given) const {
  if (rel.empty()) refuse("name the sealed file to make a court packet of");
  if (const auto refusal = packet_refusal(rel)) {
    nlohmann::ordered_json out;
    out["ok"] = false;
    out["not_a_note"] = true;
    out["error"] = *refusal;
    return out;
  }
  std::string slashed(rel);
  // clean_path is given forward slashes only, so notes\a.md and notes/a.md give the same note.
  for (char& c : slashed)
    if (c == '\\') c = '/';
  const std::string note = seal::clean_path(slashed);

  const fs::path target = with_suffix(given, ".zip");
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) refuse(folder.string() + " is not a folder");
  if (taken(target)) return exists_answer();
  std::unique_ptr<seal::Store> store = fresh_store(engine_);
  if (store->head().size() == 0) refuse(std::string(NOTHING_SEALED));

  const KeptReceipts kept = this->kept();
  // Receipts go in only together with the signed statement; without it the packet is made bare,
  // and the problem added below then stops it from being kept.
  const bool carried = !kept.receipts.empty() && kept.statement.has_value();
  // The same folder as the target keeps both names on one file system, which a hard link needs;
  // the random part keeps two runs from meeting.
  const fs::path making = folder / ("." + target.stem().string() + ".making-" + random_hex(12) + ".zip");
  if (taken(making)) refuse(making.string() + " is already there; pick another name");

  // Set up only after the name was found free, so its destructor does not delete a file that was
  // found there, and ahead of write_packet, so a throw from there on removes the half-made packet.
  MadeFile made(making);
  seal::PacketWritten written;
  seal::PacketChecked checked;
  {
    // The options hold paths into this folder, so write_packet has to run while scratch is alive.
    seal::TemporaryFolder scratch("pelorin-packet-");
    seal::PacketOptions options;
    if (carried) {
      const CarriedFolders files = write_carried(scratch.path(), kept);
      options.pins = files.pins;
      options.receipts = files.receipts;
      options.statement = files.statement;
      options.ns = kept.ns;
      options.witness_key_id = kept.witness_key_id;
    }
    written = seal::write_packet(note, making, options, seal::StoreRoot(*store));
    checked = seal::check_packet_file(making);
  }

  std::vector<std::string> lines;
  for (const auto& line : checked.lines) lines.push_back(as_target(line, making, target));
  std::vector<std::string> problems;
  for (const auto& problem : checked.problems) problems.push_back(as_target(problem.line(), making, target));
  if (!kept.left_out.empty())
    problems.push_back(left_out_problem(kept.left_out));
  else if (!kept.receipts.empty() && !kept.statement)
    problems.push_back(left_out_problem(
        "its signed statement is not kept on this computer; save it as witness_statement.json in the receipts "
        "folder of your engine folder, then make the packet again"));

  const seal::PacketSummary& summary = written.summary;
  const bool holds = checked.manifest_ok && problems.empty();
  // With manifest_ok true, no problems and one unverified entry, holds and untied are true and
  // good is false: the packet is kept, with ok and amber both true. A single problem makes all
  // three false.
  const bool untied = holds && !checked.unverified.empty();
  const bool good = holds && !untied;

  nlohmann::ordered_json out;
  out["ok"] = false;
  out["amber"] = false;
  out["file"] = nullptr;
  out["path"] = note;
  out["index"] = summary.index;
  out["rows"] = summary.n;
  out["receipts"] = summary.receipts.size();
  if (!good && !untied) {
    const std::string line = "No court packet was kept at " + target.string() +
                             ": the packet made does not check out, so it was taken away again and nothing is left "
                             "under that name: " +
                             joined(problems);
    made.remove_now();
    out["kept"] = false;
    out["line"] = line;
    out["not_proven"] = NOT_PROVEN;
    out["lines"] = lines;
    out["problems"] = problems;
    out["error"] = line;
    out["exhibit"] = "";
    out["pdf"] = nullptr;
    out["pdf_line"] = nullptr;
    return out;
  }

  // A hard link fails when the name was taken meanwhile, so nothing is ever written over.
  fs::create_hard_link(making, target, ec);
  // The link gives the same bytes a second name, so dropping the temporary one leaves the target
  // whole.
  if (!ec) {
    made.remove_now();
  } else if (ec.value() == EEXIST) {
    return exists_answer();
  } else if (ec.value() == EPERM || ec.value() == EXDEV || ec.value() == ENOTSUP || ec.value() == EMLINK) {
    // A file system without hard links: a rename, once nothing is at the target.
    if (taken(target)) return exists_answer();
    ec.clear();
    fs::rename(making, target, ec);
    if (ec) system_failure("could not put the packet at " + target.string() + ": " + ec.message());
    // The rename has used up the temporary name, so there is nothing left for the destructor to
    // remove.
    made.keep();
  } else {
    system_failure("could not put the packet at " + target.string() + ": " + ec.message());
  }

  std::string line;
  if (good) {
    line = "Made " + target.string() + ": a court packet of " + note + ", ledger row " + std::to_string(summary.index) +
           ", with its proof to the record of " + std::to_string(summary.n) + " rows. It was checked and it holds.";
    // Receipts that are present but do not give a direct, witnessed time add neither sentence, so
    // the line claims nothing about when.
    const auto received = checked.facts.find("received_at");
    if (checked.witnessed && checked.direct && received != checked.facts.end() && received->is_string())
      line += " Your outside witness received that record at " + received->get<std::string>() + ".";
    else if (summary.receipts.empty())
      line +=
          " No receipt from an outside witness holds this row yet, so nothing outside this computer vouches for when "
          "it existed.";
  } else {
    line = "Made " + target.string() + ": a court packet of " + note + ", ledger row " + std::to_string(summary.index) +
           ". Its files check out, but your outside witness signed a later point in the record, after rows this "
           "packet does not carry, so this packet alone cannot tie this row to that point or its time. A full bundle "
           "is needed to tie it: use Make a proof bundle.";
  }
  out["ok"] = true;
  out["amber"] = untied;
  out["file"] = target.string();
  out["line"] = line;
  out["not_proven"] = NOT_PROVEN;
  out["lines"] = lines;
  out["problems"] = problems;
  const auto exhibit = checked.facts.find("exhibit");
  out["exhibit"] = exhibit != checked.facts.end() && exhibit->is_string() ? exhibit->get<std::string>() : "";
  return packet_pages(std::move(out), checked.texts, target);
}

}  // namespace desktop::outputs
