/*
 * Builds the receipt stamp for one note as JSON and, on request, prints its card to a PDF. A name
 * is screened first. The kept receipts, their statement and the engine's pin files are then laid
 * out in a scratch folder, and seal::make_stamp works from those copies and a fresh store.
 * stamp_pdf starts from the same JSON and adds either the PDF's path or an error, so a stamp that
 * was made survives the failures it catches while writing the card.
 */
#include <system_error>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/outputs/carried_files.h"
#include "desktop/pelorin_desktop/outputs/output_files.h"
#include "desktop/pelorin_desktop/outputs/outputs.h"
#include "desktop/pelorin_desktop/own_files/output_names.h"
#include "desktop/pelorin_desktop/own_files/packet_refusal.h"
#include "desktop/pelorin_desktop/pdf/pdf_file.h"
#include "desktop/pelorin_desktop/pdf/pdf_text.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "seal/platform/link_test.h"
#include "seal/platform/plain_file.h"
#include "seal/platform/temporary_folder.h"
#include "seal/platform/whole_file.h"

namespace desktop::outputs {
namespace {

namespace fs = std::filesystem;

// A pin file never reaches this size; anything larger is not one.
constexpr std::size_t PIN_FILE_MAX = 65536;

// An absent value becomes an explicit null, so its key is still present in the output.
nlohmann::ordered_json or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
nlohmann::ordered_json stamp_fields(const seal::Stamp& stamp) {
  nlohmann::ordered_json out;
  out["ok"] = true;
  out["path"] = stamp.path;
  out["row"] = stamp.row;
  out["sentence"] = stamp.sentence;
  out["limit"] = stamp.limit;
  out["what"] = stamp.what;
  out["front"] = stamp.front;
  out["code"] = stamp.code;
  out["details"] = stamp.details;
  out["card"] = stamp.card;
  out["fingerprint"] = stamp.fingerprint;
  out["size"] = stamp.size;
  out["recorded_at"] = stamp.recorded_at;
  out["recorded_ts"] = stamp.recorded_ts;
  out["witnessed_at"] = or_null(stamp.witnessed_at);
  out["witnessed_ts"] = or_null(stamp.witnessed_ts);
  out["witness_key_id"] = or_null(stamp.witness_key_id);
  out["witness_trusted"] = stamp.witness_trusted;
  out["witness_untied"] = stamp.witness_untied;
  out["receipts_given"] = stamp.receipts_given;
  out["checked_at"] = stamp.checked_at;
  out["pins_checked"] = stamp.pins_checked;
  out["namespace"] = stamp.ns;
  out["notice"] = stamp.notice;
  return out;
}

// Copies the engine's own pin files (pin-*.json, not the head files beside them, only plain
// files) into the folder; how many were copied.
std::size_t copy_engine_pins(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  std::size_t copied = 0;
  // A folder that cannot be opened, such as one that does not exist yet, counts as holding no
  // pins.
  fs::directory_iterator entries(from, ec);
  if (ec) return 0;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // The third test is needed because a name like pin-a.head.json also passes the first two.
    if (!name.starts_with("pin-") || !name.ends_with(".json") || name.ends_with(".head.json")) continue;
    if (seal::is_link(entry.path()) || !entry.is_regular_file(ec)) continue;
    std::string bytes;
    try {
      // A pin file that cannot be read, for example one over the limit, is skipped without being
      // counted; the others are still copied.
      bytes = seal::read_plain_file(entry.path(), PIN_FILE_MAX);
    } catch (...) {
      caught_expected();
      continue;
    }
    // The folder is made only once there are bytes to put in it, so it does not appear when
    // nothing is copied.
    fs::create_directories(to);
    seal::write_whole_file(to / name, bytes);
    ++copied;
  }
  return copied;
}

// Whether target lies in folder or is folder itself. A path that cannot be resolved counts as
// inside, so the caller declines to write there. weakly_canonical is used because the target need
// not exist yet.
bool inside(const fs::path& folder, const fs::path& target) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(folder, ec);
  if (ec) return true;
  const fs::path place = fs::weakly_canonical(fs::absolute(target, ec), ec);
  if (ec) return true;
  auto r = root.begin();
  auto p = place.begin();
  // Whole path elements are compared, not text: /data/engine2/a.pdf is not inside /data/engine,
  // because "engine2" differs from "engine". The empty last element that a trailing slash leaves
  // on the root ends the loop.
  for (; r != root.end() && !r->empty(); ++r, ++p)
    if (p == place.end() || *p != *r) return false;
  return true;
}

// Keeps every field already in the stamp, the card included, and only turns ok to false and sets
// the error.
nlohmann::ordered_json failed(nlohmann::ordered_json stamp, const std::string& error) {
  stamp["ok"] = false;
  stamp["error"] = error;
  return stamp;
}

}  // namespace

nlohmann::ordered_json Outputs::make_stamp(std::string_view rel) const {
  return in_desktop_terms([&] { return stamp_of(rel); });
}

nlohmann::ordered_json Outputs::stamp_of(std::string_view rel) const {
  // The refusal comes before the store is opened, and its result holds just these three keys, with
  // no card.
  if (const auto refusal = packet_refusal(rel)) {
    nlohmann::ordered_json out;
    out["ok"] = false;
    out["not_a_note"] = true;
    out["error"] = as_stamp_refusal(*refusal);
    return out;
  }
  std::string slashed(rel);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  const std::string note = seal::clean_path(slashed);
  const KeptReceipts kept = this->kept();
  // Receipts are handed on only together with their signed statement. With either one absent the
  // options keep their defaults, and the stamp is still made.
  const bool carried = !kept.receipts.empty() && kept.statement.has_value();

  std::unique_ptr<seal::Store> store = fresh_store(engine_);
  seal::Stamp stamp;
  {
    // The scratch folder must outlive the make_stamp call below, since the options point at paths
    // inside it.
    seal::TemporaryFolder scratch("pelorin-stamp-");
    seal::StampOptions options;
    if (carried) {
      const CarriedFolders files = write_carried(scratch.path(), kept, false);
      options.receipts = files.receipts;
      options.statement = files.statement;
      // The kept key id fills both fields: the witness key and the trusted key are the same one
      // here.
      options.witness_key_id = kept.witness_key_id;
      options.trusted_key_id = kept.witness_key_id;
      options.ns = kept.ns;
    }
    const fs::path pins = scratch.path() / "engine-pins";
    // options.pins is set only when at least one file was copied, so it never names a folder that
    // was not made.
    if (copy_engine_pins(engine_.root() / "pins", pins) > 0) options.pins = pins;
    stamp = seal::make_stamp(note, options, seal::StoreRoot(*store));
  }
  nlohmann::ordered_json out = stamp_fields(stamp);
  out["seal_image"] = stamp_seal_image();
  // Tells the reader why receipts are absent from the stamp. Recorded reasons come first; the
  // missing statement is named only when there are receipts and no such reason.
  if (!kept.left_out.empty())
    out["receipts_left_out"] = left_out_problem(kept.left_out);
  else if (!kept.receipts.empty() && !kept.statement)
    out["receipts_left_out"] =
        left_out_problem("its signed statement is not kept on this computer (witness_statement.json)");
  return out;
}

nlohmann::ordered_json Outputs::stamp_pdf(std::string_view rel, const fs::path& given) const {
  nlohmann::ordered_json stamp = make_stamp(rel);
  // A refused name comes back unchanged, before any of the fields used below is needed.
  if (!stamp.value("ok", false)) return stamp;
  const fs::path pdf = with_suffix(given, ".pdf");
  // The place is checked with the suffix already added, because that is the path that gets
  // written.
  if (inside(engine_.root(), pdf))
    return failed(std::move(stamp),
                  "No stamp card was written: that place is inside your engine folder; pick a place outside it.");
  std::string picture;
  try {
    // The picture is read before anything is written, so a missing one leaves no PDF behind.
    picture = pdf::seal_png(settings_.assets);
  } catch (...) {
    caught_expected();
    return failed(std::move(stamp),
                  "No stamp card was written: the Pelorin seal picture is missing from this copy of Pelorin "
                  "(assets/stamp_seal.png), so the card cannot carry it; install Pelorin again.");
  }
  try {
    pdf::write_new(pdf, {stamp["card"].get<std::string>()}, picture);
  } catch (const pdf::FileExists&) {
    // The flag lets a caller tell a taken file name from the other failures without reading the
    // sentence.
    stamp["exists"] = true;
    return failed(std::move(stamp), "No stamp card was written: a file named " + pdf.string() +
                                        " is already there, and it is never written over.");
  } catch (const pdf::NotPrintable& e) {
    return failed(std::move(stamp),
                  std::string("No stamp card was written: ") + e.what() + "; the card above holds it.");
  } catch (const Error& e) {
    // The picture's own refusal fails the whole call.
    if (e.kind() == ErrorKind::refused) throw;
    return failed(std::move(stamp),
                  "No stamp card was written: it could not be written at " + pdf.string() + " (" + e.what() + ").");
  } catch (...) {
    const std::exception& e = caught_expected();
    return failed(std::move(stamp),
                  "No stamp card was written: it could not be written at " + pdf.string() + " (" + e.what() + ").");
  }
  // Both keys are set only after the write succeeded.
  stamp["pdf"] = pdf.string();
  stamp["pdf_line"] = "The stamp card is in " + pdf.string() + ", ready to print or send.";
  return stamp;
}

}  // namespace desktop::outputs
