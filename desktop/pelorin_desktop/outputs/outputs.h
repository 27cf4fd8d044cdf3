#pragma once
// The three forms a person hands their record to someone else in: the proof bundle (the whole
// record, with a witness note and a readme beside it), the court packet of one note (with a PDF
// of its exhibit and certification pages beside it) and the receipt stamp of one note (shown,
// and on request written as a one-page PDF with the seal picture). Each is made by the seal's
// own exporters from the engine folder's store and checked by the seal's own checks; every
// answer is a record for the window. The caller holds the app lock.
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::outputs {

// The receipts the person's outside witness gave, as the pin side keeps them for a bundle:
// only receipts that check out under the witness key the person set up (file name to exact
// bytes), the pin files those receipts speak for, the witness's signed statement when kept,
// its key id, the record's name, and why kept receipts go in as none (empty when they do not).
struct KeptReceipts {
  std::map<std::string, std::string> receipts{};
  std::map<std::string, std::string> pins{};
  std::optional<std::string> statement{};
  std::optional<std::string> witness_key_id{};
  std::optional<std::string> ns{};
  std::string left_out{};
};
// Read once per operation; never raises.
using KeptReader = std::function<KeptReceipts(Engine&)>;

// What the outputs need beside the engine: the clock the names are stamped from, the folder the
// seal picture ships in, and the reader of the kept receipts (none: no receipts are kept).
struct OutputSettings {
  const Clock* clock = nullptr;
  std::filesystem::path assets{};
  KeptReader kept{};
};

// Sentences the controller and the page bridge use.
inline constexpr std::string_view RED_PACKET =
    "No court packet was made: the record is red, and a packet is handed to a stranger as proof: ";
inline constexpr std::string_view RED_STAMP =
    "No stamp was made: the record is red, and a stamp says the record has not changed: ";
inline constexpr std::string_view NOTHING_SEALED = "nothing has been sealed yet, so there is nothing to prove";
inline constexpr std::string_view NOT_PROVEN =
    "It shows these bytes are the ones the record sealed; it does not show that what the file says is true, or who "
    "wrote it.";

class Outputs {
 public:
  Outputs(Engine& engine, OutputSettings settings);

  // Each raises desktop::Error with a plain sentence (the seal's own refusals, a lock not had
  // in time and failures of the system turned into its kinds) for the caller to word.

  // The proof bundle in the folder the person picked, with its witness note and readme; raises
  // with a sentence when none is made. A bundle whose check fails stays, with
  // ok false and its problems.
  nlohmann::ordered_json make_proof(const std::filesystem::path& folder) const;
  // The court packet of the note at the target (".zip" added unless it ends so), kept only
  // when it checks out; raises with a sentence for what the caller words as a refusal.
  nlohmann::ordered_json make_packet(std::string_view rel, const std::filesystem::path& out) const;
  // The receipt stamp of the note; writes nothing.
  nlohmann::ordered_json make_stamp(std::string_view rel) const;
  // The stamp made afresh, with its card written as a PDF at the target (".pdf" added unless it
  // ends so), outside the engine folder, never over a file.
  nlohmann::ordered_json stamp_pdf(std::string_view rel, const std::filesystem::path& out) const;
  // The seal picture as a data address for the page, or "" when it cannot be read.
  std::string stamp_seal_image() const;

  // The stamp the proof bundle's name carries now.
  std::string proof_stamp() const;

 private:
  KeptReceipts kept() const;
  nlohmann::ordered_json proof_in(const std::filesystem::path& folder) const;
  nlohmann::ordered_json packet_at(std::string_view rel, const std::filesystem::path& out) const;
  nlohmann::ordered_json stamp_of(std::string_view rel) const;
  nlohmann::ordered_json packet_pages(nlohmann::ordered_json result, const std::map<std::string, std::string>& texts,
                                      const std::filesystem::path& packet) const;

  Engine& engine_;
  OutputSettings settings_;
};

}  // namespace desktop::outputs
