/*
 * Carries out a round over a store: beat, fold the finished days, seal the decision log's tip,
 * then pin. There are two ways through it: one verifies before pinning and reports what it met in
 * a Round, the other pins without verifying and throws what was refused. Both carry on past a
 * refused beat or fold, and both stop early when nothing was folded, nothing was refused and no
 * pin is due. The helpers also settle where the checkpoint goes and which places mirror the pins.
 */
#include "seal/runner/witness_round.h"

#include <system_error>

#include "seal/contract/namespace_for.h"
#include "seal/core/refused.h"
#include "seal/evidence/pin_checks.h"
#include "seal/gate/decision_log.h"
#include "seal/ledger/timestamp.h"
#include "seal/platform/inside.h"
#include "seal/runner/day_fold_writer.h"
#include "seal/store/first_namespace.h"
#include "seal/store/lock_errors.h"
#include "seal/store/namespace_rows.h"
#include "seal/witness/pin_files.h"
#include "seal/witness/pin_step.h"

namespace seal {
namespace {

using Json = nlohmann::json;

// With "a" kept, adding "b" gives "a; b"; with none kept, "b" stands alone.
void join(std::optional<std::string>& kept, const std::string& more) { kept = kept ? *kept + "; " + more : more; }

// Looks at names in the folder itself, not below it. A folder that is missing or can't be read
// gives false, because the error code ends the loop instead of throwing.
bool holds_json_file(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().ends_with(".json")) return true;
  return false;
}

// The store's sealed namespace, or none; a ledger that says two things counts as none here
// (the pin step refuses it with its own sentence).
std::optional<std::string> sealed_name(const StoreCore& store) {
  try {
    if (auto sealed = sealed_namespace(store.ledger())) return sealed->name;
  } catch (const SwitchError&) {
  }
  return std::nullopt;
}

}  // namespace

std::optional<Row> beat(StoreCore& store, std::int64_t interval) { return store.heartbeat(interval); }

// Gives the line to print or the refusal, at most one of them set. The failures caught here come
// back as text so that the caller can go on and still report its folds, which are already appended
// by then.
std::pair<std::optional<std::string>, std::optional<std::string>> seal_decisions(
    StoreCore& store, const std::optional<std::filesystem::path>& decisions, const std::vector<Json>& folded) {
  if (!decisions || folded.empty()) return {std::nullopt, std::nullopt};
  const std::string not_sealed = "the decision log's tip was not sealed: ";
  try {
    return {seal_tip(store, *decisions).second, std::nullopt};
  } catch (const std::invalid_argument& e) {
    return {std::nullopt, std::string(e.what())};
  } catch (const LockTimeout& e) {
    return {std::nullopt, not_sealed + e.what()};
  } catch (const std::system_error& e) {
    return {std::nullopt, not_sealed + e.what()};
  }
}

// With an interval of 3600 and a newest pin at 10:00:00, a pin is not due at 10:59:59 and is due
// at 11:00:00. A newest time that is absent or not valid makes one due, and is tested first so
// that parse_ts gets a valid text. A time ahead of the clock also counts as due; the difference
// would otherwise be negative and hold pins back until the clock had passed it by the interval.
bool pin_due(const std::filesystem::path& pins_folder, Moment now, std::int64_t interval) {
  const std::optional<std::string> newest = latest_pin_ts(pins_folder);
  if (!newest || !valid_ts(std::string_view(*newest))) return true;
  const Moment at = parse_ts(*newest);
  return at > now || now - at >= std::chrono::seconds(interval);
}

std::optional<std::string> pin_skipped(StoreCore& store) {
  // The cheap questions first: a store with no rows, or one that is not paused, never skips,
  // whatever it sealed. Only a paused one asks for its namespace, and then from the store's
  // leaf cache, which parses only the rows added since it was last brought up to date.
  if (!ledger_has_bytes(store.ledger()) || !store.paused()) return std::nullopt;
  {
    // Held while the namespace is read and let go at the end of this block.
    const StoreCore::Hold hold = store.locked();
    try {
      if (sealed_namespace(store)) return std::nullopt;
    } catch (const SwitchError&) {
      return std::nullopt;  // two namespaces count as sealed here
    }
  }
  return "pin: skipped, the store is paused and has sealed no namespace yet, so there is no name to pin it under; "
         "the first round after it is resumed seals one and pins";
}

std::pair<std::optional<std::filesystem::path>, std::optional<std::string>> checkpoint_for(
    const StoreCore& store, const std::filesystem::path& pins_folder,
    const std::optional<std::filesystem::path>& named) {
  // A named path inside either folder is refused, while the default further down falls back to no
  // checkpoint and a note.
  if (named) {
    if (inside(*named, pins_folder))
      throw Refused("the checkpoint " + named->string() + " is inside the pins folder " + pins_folder.string() +
                    "; give a path outside both");
    if (inside(*named, store.root))
      throw Refused("the checkpoint " + named->string() + " is inside the store root " + store.root.string() +
                    "; give a path outside both");
    return {*named, std::nullopt};
  }
  // A trailing slash leaves a path without a filename, so its parent is taken first: /data/pins
  // and /data/pins/ both give /data/pins.checkpoint.json.
  const std::filesystem::path folder = pins_folder.has_filename() ? pins_folder : pins_folder.parent_path();
  const std::filesystem::path beside =
      std::filesystem::absolute(folder).parent_path() / (folder.filename().string() + ".checkpoint.json");
  if (inside(pins_folder, store.root) || inside(beside, store.root))
    return {std::nullopt,
            "checkpoint: the pins are inside the store root, so no checkpoint is kept and every verify is a full one; "
            "keep the pins elsewhere, or pass --checkpoint"};
  return {beside, std::nullopt};
}

std::pair<MirrorSink, std::vector<std::string>> mirror_for(StoreCore& store, const std::filesystem::path& pins_folder,
                                                           const std::vector<std::filesystem::path>& places,
                                                           const std::optional<std::string>& ns) {
  const std::string name = namespace_for(sealed_name(store), ns);
  std::vector<std::string> notes;
  // A place inside the store root earns a note but is still handed to the sink.
  for (const std::filesystem::path& place : places)
    if (inside(place, store.root))
      notes.push_back("sink: " + place.string() +
                      " is inside the store root, so the machine holding the ledger can write it and it is no "
                      "second place; keep it elsewhere");
  return {MirrorSink(pins_folder, places, name), std::move(notes)};
}

Outcome verify_round(StoreCore& store, const std::filesystem::path& pins_folder,
                     const std::optional<std::filesystem::path>& checkpoint, std::int64_t cadence) {
  // Asked once, before verifying: with no pin to compare, the verify gets no pins folder, and the
  // line saying so is put ahead of the outcome's other lines.
  const bool compared = holds_json_file(pins_folder);
  const std::optional<std::filesystem::path> against = compared ? std::optional(pins_folder) : std::nullopt;
  Outcome outcome =
      checkpoint ? verify_since(store, *checkpoint,
                                SinceOptions{.against_pins = against, .cadence = cadence, .pins_home = pins_folder})
                 : full_verify(store, against, std::nullopt, cadence);
  if (!compared)
    outcome.lines.insert(outcome.lines.begin(), "pins: none yet in " + pins_folder.filename().string() +
                                                    ", so this verify compared none; the pin made now is "
                                                    "compared next round");
  return outcome;
}

// Refusals are kept as text so that the later steps still run. A file-system error from the beat,
// the folding, the verify or the pin is not caught here and ends the round for the caller.
Round run_round(StoreCore& store, const std::filesystem::path& pins_folder, std::int64_t interval,
                const RoundOptions& options) {
  Round round;
  if (options.heartbeat) {
    try {
      beat(store, interval);
    } catch (const std::invalid_argument& e) {
      round.refused = e.what();
    }
  }
  try {
    round.folded = fold_missing(store);
  } catch (const std::invalid_argument& e) {
    // A refusal already kept from the beat stays as it is; the later steps join theirs to it.
    if (!round.refused) round.refused = e.what();
  }
  auto [line, refusal] = seal_decisions(store, options.decisions, round.folded);
  round.decisions = line;
  if (refusal) join(round.refused, *refusal);

  // A fresh fold or a refusal leads on to the verify and pin even when the newest pin is recent. A
  // quiet round returns here with found and path unset.
  if (round.folded.empty() && !round.refused && !pin_due(pins_folder, parse_ts(store.now_ts()), interval)) return round;

  // Verified before pinning because the pin takes its checkpoint record from this outcome, and
  // because the problems found decide whether the pointer may move.
  round.found = verify_round(store, pins_folder, options.checkpoint, options.cadence.value_or(interval));
  const bool clean = round.found->problems.empty();
  if (clean) ensure_pointer(pins_folder);
  // Assigns and tests at once: a skip leaves its reason in the round, which returns with the
  // verify's findings but no path.
  if ((round.skipped = pin_skipped(store))) return round;
  try {
    // Problems in the verify do not stop the pin; it is made with point false, and the round then
    // reports the pointer as kept.
    PinKept kept = pin(store, PinOptions{.pins_folder = pins_folder,
                                         .checkpoint = round.found->pin_record(),
                                         .sink = options.sink,
                                         .ns = options.ns,
                                         .point = clean});
    round.path = kept.path;
    round.pointer_kept = !clean;
  } catch (const std::invalid_argument& e) {
    join(round.refused, e.what());
  }
  if (options.sink) round.sink_problems = options.sink->problems();
  return round;
}

// Has no place for a refusal in its result, so refusals gather in kept and are thrown once the
// remaining steps have run.
std::pair<std::vector<Json>, std::optional<std::filesystem::path>> run_once(StoreCore& store,
                                                                            const std::filesystem::path& pins_folder,
                                                                            std::int64_t interval,
                                                                            const OnceOptions& options) {
  std::optional<std::string> kept;
  if (options.heartbeat) {
    try {
      beat(store, interval);
    } catch (const std::invalid_argument& e) {
      kept = e.what();
    }
  }
  std::vector<Json> folded;
  try {
    folded = fold_missing(store);
  } catch (const std::invalid_argument& e) {
    if (!kept) kept = e.what();
  }
  if (auto refusal = seal_decisions(store, options.decisions, folded).second) join(kept, *refusal);
  if (folded.empty() && !kept && !pin_due(pins_folder, parse_ts(store.now_ts()), interval)) return {folded, {}};
  if (std::optional<std::string> skip = pin_skipped(store)) {
    if (!folded.empty()) {
      // The throw loses the folded rows, so their days go into its text, as in "; folded first:
      // 2026-10-16, 2026-10-17".
      std::string days;
      for (const Json& f : folded) days += (days.empty() ? "" : ", ") + f["day"].get<std::string>();
      *skip += "; folded first: " + days;
    }
    join(kept, *skip);
    throw Refused(*kept);
  }
  PinKept pinned = pin(store, PinOptions{.pins_folder = pins_folder, .sink = options.sink, .ns = options.ns});
  // Thrown after the pin is made, so a refused beat or fold does not prevent it. When the sink has
  // problems too, this refusal is the one thrown.
  if (kept) throw Refused(*kept);
  if (options.sink && !options.sink->problems().empty()) throw SinkFailed(options.sink->problems(), pinned.path);
  return {folded, pinned.path};
}

}  // namespace seal
