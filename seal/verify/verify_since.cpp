// Verify since a checkpoint: the entry checks, the choice of road, the vouching pin, the full
// road with its comparison of the checkpoint, and the decision to write a new one.
#include "seal/verify/verify_since.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "seal/core/plural.h"
#include "seal/core/problem_codes.h"
#include "seal/core/refused.h"
#include "seal/core/sha256.h"
#include "seal/evidence/pin_view.h"
#include "seal/ledger/ledger_open.h"
#include "seal/ledger/timestamp.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/store/carried_days.h"
#include "seal/store/file_lock.h"
#include "seal/tree/hash_tree.h"
#include "seal/verify/cadence.h"
#include "seal/verify/since_parts.h"
#include "seal/verify/verify.h"

namespace seal {
namespace since {

// The keys are taken as present and of the right type: operator[] on a const object does not
// report a missing key, so cp must be a checkpoint that was already loaded.
Numbers numbers_of(const Json& cp) {
  return Numbers{cp["size"].get<std::int64_t>(), cp["bytes"].get<std::int64_t>(), cp["sha256"].get<std::string>(),
                 cp["head"]["root"].get<std::string>()};
}

// Only absence counts: a name recorded as seen and not among names throws, while names the record
// lacks pass without a word.
void check_pins_seen(const Json& cp, const std::filesystem::path& folder, const std::vector<std::string>& names) {
  const Json& record = cp["pins"];
  // A record with a null dir, or one made against another folder, says nothing about this one.
  // next_pins_record stores the real_path form, so the same form is compared here.
  if (!record["dir"].is_string() || record["dir"] != real_path(folder).string()) return;
  const std::set<std::string> there(names.begin(), names.end());
  std::vector<std::string> missing;
  for (const Json& name : record["seen"])
    if (!there.count(name.get<std::string>())) missing.push_back(name.get<std::string>());
  if (missing.empty()) return;
  // Sorted so that the message does not depend on the order in the record: with c and a missing it
  // names pin a, "and 1 other".
  std::sort(missing.begin(), missing.end());
  std::string why = "pin " + missing.front();
  if (missing.size() > 1) why += ", and " + plural(static_cast<std::int64_t>(missing.size()) - 1, "other");
  why += " compared by the checkpoint is no longer in " + folder.filename().string();
  throw CheckpointMismatch("pins", why);
}

// Makes the "pins" part of the next checkpoint, which check_pins_seen reads later. When pins were
// compared, it is built anew from that reading and nothing of the old record is merged in.
Json next_pins_record(const Run& run, const std::optional<PinsRead>& pins, std::int64_t new_size) {
  if (!run.options.against_pins || !pins) {
    Json record = {{"dir", nullptr}, {"seen", Json::array()}, {"settled", Json::object()}};
    // A verify without pins must not forget which ones were compared before, so dir and seen are
    // carried over; otherwise a pin removed in between would go unnoticed. The settled entries are
    // not carried and start empty.
    if (run.loaded) {
      record["dir"] = run.loaded->object["pins"]["dir"];
      record["seen"] = run.loaded->object["pins"]["seen"];
    }
    return record;
  }
  Json settled = Json::object();
  std::set<std::string> seen(pins->files.begin(), pins->files.end());
  for (const PinEntry& entry : pins->entries) {
    // An entry without a record settles nothing; its name still counts as seen when pins->files
    // lists it.
    if (!entry.record) continue;
    // A pin is dated only when n lies below the new size: with new_size 10, n 9 gives true and n
    // 10 gives false.
    settled[entry.name] = {{"sha256", entry.sha256},
                           {"n", entry.record->n},
                           {"at", entry.record->at},
                           {"dated", entry.record->n < new_size}};
    seen.insert(entry.name);
  }
  return Json{{"dir", real_path(*run.options.against_pins).string()},
              {"seen", Json(std::vector<std::string>(seen.begin(), seen.end()))},
              {"settled", settled}};
}

// Each tip becomes an array whose values are known by position alone, so the order here and the
// indexes in tips_of must change together.
Json last_json(const NoteTips& tips) {
  Json out = Json::object();
  for (const auto& [path, tip] : tips)
    out[path] = Json::array({tip.index, tip.sha256, tip.size, tip.unsealed, tip.synced, tip.removed});
  return out;
}

// The inverse of last_json: v[0] to v[5] are index, sha256, size, unsealed, synced and removed. An
// entry of another shape makes the conversions throw.
NoteTips tips_of(const Json& last) {
  NoteTips out;
  for (const auto& [path, v] : last.items())
    out.emplace(path,
                NoteTip{v[0].get<std::int64_t>(), v[1], v[2], v[3].get<bool>(), v[4].get<bool>(), v[5].get<bool>()});
  return out;
}

namespace {

// Keeps two failures apart for decide_and_write: nullopt means no file is there, which equals
// "none was loaded", while a file that cannot be read gives a marker that equals nothing loaded.
std::optional<std::string> bytes_now(const std::filesystem::path& path) {
  try {
    // One byte past the longest checkpoint read: a longer file never equals one loaded.
    return read_plain_file(path, MAX_CHECKPOINT_BYTES + 1);
  } catch (const FileReadError&) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link with a missing target still counts as
    // something at the path and is not taken for an absent checkpoint.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    return std::string("\x01(unreadable)");  // never equal to bytes that were loaded
  }
}

std::string left_line(const Run& run) {
  if (run.loaded)
    return "checkpoint: left as it was at " + plural(numbers_of(run.loaded->object).size, "row") + ", nothing written";
  return "checkpoint: left as it was, nothing written";
}

}  // namespace

// full_road calls this only when the verify found no problem and nothing disagrees. Each early
// return leaves the file alone and adds one line saying why; advanced and written are set only
// once the save has succeeded.
void decide_and_write(Run& run, Outcome& out, const NewCheckpoint& made, const std::string& wording, bool replace,
                      bool advance) {
  // The rows the loaded checkpoint covers; -1 without one.
  const std::int64_t old_size = run.loaded ? numbers_of(run.loaded->object).size : -1;
  // Rows count from zero: a checkpoint of 10 rows and a ledger of 13 give "rows 10 to 12 are new
  // since it".
  const std::string range =
      old_size >= 0 && made.size > old_size
          ? "rows " + std::to_string(old_size) + " to " + std::to_string(made.size - 1) + " are new since it"
          : "no new rows after it";
  if (!advance) {
    out.lines.push_back(left_line(run));
    return;
  }
  // This test and the next let a first checkpoint through without replace: with nothing loaded and
  // no older bytes there is no file to replace.
  if (run.loaded && !replace) {
    out.lines.push_back("checkpoint: " + wording + ", " + range +
                        "; left as it is, since only the witness runner replaces a checkpoint, so that the pin it "
                        "makes next records the new one");
    return;
  }
  if (run.older_bytes && !replace) {
    out.lines.push_back(
        "checkpoint: left as it is, since only the witness runner replaces a checkpoint; its next round writes one "
        "in the current layout");
    return;
  }
  // previous_head links this checkpoint to the one it replaces, and compare_with_ledger later
  // checks that head against the ledger too. It is null when none was loaded, which includes one
  // in an older layout.
  Json object = {{"checkpoint", CHECKPOINT_VERSION},
                 {"spec", SPEC_VERSION},
                 {"package", LIBRARY_VERSION},
                 {"size", made.size},
                 {"bytes", made.bytes},
                 {"sha256", made.sha256},
                 {"head", {{"root", made.root}, {"size", made.size}}},
                 {"previous_head", run.loaded ? run.loaded->object["head"] : Json()},
                 {"frontier", made.frontier},
                 {"state", made.state},
                 {"last", made.last},
                 {"days", made.days},
                 {"pins", made.pins},
                 {"at", run.store.now_ts()}};
  // What the path held when this verify loaded it: the checkpoint's bytes, an older layout's
  // bytes, or nothing.
  const std::optional<std::string> loaded_bytes =
      run.loaded ? std::optional<std::string>(run.loaded->bytes) : run.older_bytes;
  // Two empty values are equal, so a first checkpoint may be written, but a file that has appeared
  // meanwhile counts as a change. This notices a writer that did not take the checkpoint's lock,
  // whose work would otherwise be overwritten.
  if (bytes_now(run.path) != loaded_bytes) {
    out.lines.push_back("checkpoint: not advanced, the file changed while this verify ran; left as it is now");
    return;
  }
  // A failed write becomes a line and does not fail the verify, whose answer on the store stands
  // either way. written then stays empty, so pin_record gives no mark for a checkpoint that was
  // not saved.
  try {
    out.written = save_checkpoint(run.path, object);
  } catch (const std::exception& e) {
    out.lines.push_back(std::string("checkpoint: could not be written: ") + e.what());
    return;
  }
  out.advanced = true;
  if (!run.loaded)
    out.lines.push_back("checkpoint: advanced to " + plural(made.size, "row"));
  else if (made.size == old_size)
    out.lines.push_back("checkpoint: " + wording + ", no new rows after it, written again at " +
                        plural(made.size, "row"));
  else
    out.lines.push_back("checkpoint: " + wording + ", " + range + ", advanced to " + plural(made.size, "row"));
}

namespace {

// run.pending must be set. The label "pins" is a case of its own: a pin has vanished but the
// ledger is not contradicted, so it gets another code and no talk of a disagreement with the
// store.
Problem pending_problem(const Run& run) {
  const CheckpointMismatch& m = *run.pending;
  if (m.label() == "pins") return Problem{m.why() + "; every pin was compared in full", {}, {}, codes::PIN_VANISHED};
  return Problem{"the checkpoint " + run.name + " disagrees with the store, " + m.label() + ": " + m.why() +
                     "; the lines after this one are a full verify",
                 {},
                 {},
                 codes::CHECKPOINT_MISMATCH};
}

// Every ".json" file of the folder, by name.
std::vector<std::string> json_files(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::string> out;
  // The size test leaves out a file named just ".json", which has no name before the ending.
  for (std::string& name : folder_entry_names(folder, ec))
    if (name.size() > 5 && name.ends_with(".json")) out.push_back(std::move(name));
  return out;
}

// Compares the checkpoint with the ledger as the full verify read it; the first disagreement.
void compare_with_ledger(const Run& run, const LeafCache& cache, const std::optional<std::string>& prefix_digest) {
  // The order matters twice: only the first disagreement is reported, and each check leans on
  // those before it. The row count, for one, must be known to fit before the tree is asked for a
  // root over that many rows.
  const Json& cp = run.loaded->object;
  const Numbers num = numbers_of(cp);
  // No digest means the read never reached the checkpoint's byte count, so rows were cut off; a
  // changed row within the same length shows up in the next test instead.
  if (!prefix_digest)
    throw CheckpointMismatch("prefix bytes", "the ledger is shorter than the " + std::to_string(num.bytes) +
                                                 " bytes the checkpoint covered");
  if (*prefix_digest != num.sha256)
    throw CheckpointMismatch("prefix bytes", "the first " + std::to_string(num.bytes) +
                                                 " bytes of the ledger no longer hash to the value the checkpoint "
                                                 "recorded, so a row before row " +
                                                 std::to_string(num.size) + " changed");
  const auto complete = static_cast<std::int64_t>(cache.offsets.size());
  if (complete < num.size)
    throw CheckpointMismatch("row count", "the checkpoint covers " + plural(num.size, "row") +
                                              ", but the ledger has only " + plural(complete, "complete row"));
  // The start of row num.size is also the end of the rows before it; with no such row the ledger's
  // own end serves. With offsets 0, 100, 250 and end 400, size 2 ends at 250 and size 3 at 400.
  const std::int64_t end = num.size < complete ? cache.offsets[static_cast<std::size_t>(num.size)] : cache.end;
  // The matching digest proves the bytes but not how many rows they hold, so a checkpoint with the
  // right hash and a wrong size is caught here.
  if (end != num.bytes)
    throw CheckpointMismatch("row count", "the first " + plural(num.size, "row") + " of the ledger end at byte " +
                                              std::to_string(end) + ", not at byte " + std::to_string(num.bytes) +
                                              " as the checkpoint says");
  const Tree& tree = cache.tree;
  if (tree.root(num.size) != num.head_root || !tree_extends(tree, num.size, num.head_root))
    throw CheckpointMismatch("head and consistency proof",
                             "the checkpoint's head of " + plural(num.size, "row") + " is not the root of the first " +
                                 plural(num.size, "row") +
                                 " of the ledger, so no consistency proof leads from it to "
                                 "the current head of " +
                                 plural(tree.size(), "row"));
  // A checkpoint made with none loaded before it has a null previous head and nothing to compare.
  if (const Json& prev = cp["previous_head"]; !prev.is_null()) {
    const auto n = prev["size"].get<std::int64_t>();
    if (tree.root(n) != prev["root"])
      throw CheckpointMismatch("previous head", "the checkpoint's previous head of " + plural(n, "row") +
                                                    " is not the root of the first " + plural(n, "row") +
                                                    " of the ledger");
  }
  // The edge is stored apart from the root, so a checkpoint can hold the right root beside a wrong
  // edge; the root test above would not notice.
  if (Json(tree.frontier(num.size)) != cp["frontier"])
    throw CheckpointMismatch("tree edge",
                             "the checkpoint's tree edge is not the edge of the store's own tree over "
                             "the first " +
                                 plural(num.size, "row"));
  // Comes last so that a disagreement with the ledger is reported ahead of a vanished pin.
  if (run.options.against_pins) check_pins_seen(cp, *run.options.against_pins, json_files(*run.options.against_pins));
}

// The full road: the store's own verify, then the checkpoint compared, then the decision.
// The comparison and the new checkpoint are made from that verify's one read of the ledger,
// under the one hold of the store's lock it took: the tree, the line offsets and the digest
// of the first bytes the checkpoint covers as that read found them.
Outcome full_road(Run& run, bool replace) {
  StoreCore& store = run.store;
  const SinceOptions& o = run.options;
  Outcome out;
  std::optional<PinsRead> pins;
  NewCheckpoint made;
  bool can_write = false;
  std::optional<CheckpointMismatch> found;
  // The store's counter runs on across verifies, so the rows parsed by this one are the difference
  // taken further down.
  const std::int64_t rows_before = store.verify_stats().rows;
  // The verify hashes the first mark bytes during its own read, which gives compare_with_ledger
  // its digest without a second read. With nothing loaded the mark is 0.
  const std::int64_t mark = run.loaded ? numbers_of(run.loaded->object).bytes : 0;
  VerifyOutcome full = verify_outcome(
      store,
      VerifyOptions{
          .against_pins = o.against_pins, .max_pin_age = o.max_pin_age, .cadence = o.cadence, .prefix_mark = mark});
  // A reading made here for next_pins_record, so that the new checkpoint can list the pins now in
  // the folder.
  if (o.against_pins) pins = read_pins_hashed(*o.against_pins);
  // A store folder that was gone by the time of the read has no ledger: no bytes at all.
  static const LeafCache no_ledger;
  const LeafCache& cache = full.cache ? *full.cache : no_ledger;
  // A mark of 0 covers no bytes, and their digest is the hash of the empty string. Without this, a
  // checkpoint over zero bytes would be reported as longer than a ledger that is gone.
  if (!full.cache && mark == 0) full.prefix_digest = sha256_hex("");
  out.problems = std::move(full.problems);
  out.windows = std::move(full.windows);
  out.size = full.size;
  out.backdated = full.backdated;
  // A disagreement found earlier, on loading or against the pins, is kept as the one to report, so
  // the comparison is skipped.
  if (run.loaded && !run.pending) {
    try {
      compare_with_ledger(run, cache, full.prefix_digest);
    } catch (const CheckpointMismatch& m) {
      found = m;
    }
  }
  // A verify that writes nothing needs only to know that a checkpoint could be made; the
  // verify just run always leaves its verifier in the cache.
  if (full.cache && !cache.partial && !o.advance) {
    // made keeps its defaults on this path. That works only because decide_and_write returns on a
    // false advance before any of made reaches a line or the file.
    can_write = true;
  } else if (full.cache && !cache.partial) {
    // Without a kept state no checkpoint can be made: can_write stays false and the verify ends
    // with its answer alone.
    if (auto state = kept_verifier_state(cache)) {
      // Size, bytes, digest, root and edge all come from the one cache, so they describe the same
      // read; a value fetched afresh could already include rows appended since.
      made.size = static_cast<std::int64_t>(cache.offsets.size());
      made.bytes = cache.end;
      made.sha256 = to_hex(cache.digest);
      made.root = cache.tree.root(made.size);
      made.frontier = cache.tree.frontier(made.size);
      made.state = *state;
      made.last = last_json(full.last);
      // The callback turns a row index into the byte where that row starts; at() throws on a row
      // the cache does not have.
      made.days = full.days.keep([&cache](std::int64_t i) { return cache.offsets.at(static_cast<std::size_t>(i)); });
      can_write = true;
    }
  }
  out.parsed = store.verify_stats().rows - rows_before;
  if (found) run.pending = found;
  if (run.pending) {
    // Placed ahead of the verify's own problems, as callers are promised. The return below comes
    // before decide_and_write, so a checkpoint that disagrees is never overwritten and remains as
    // evidence.
    out.problems.insert(out.problems.begin(), pending_problem(run));
    out.lines.push_back(
        "checkpoint: not advanced, it disagrees with the store; keep it for whoever looks into this, and move it "
        "aside to start a new one");
    return out;
  }
  // Disagreements have returned by now, so a loaded checkpoint is one that agreed.
  out.incremental = run.loaded.has_value();
  // An older layout is left out here because choose_and_verify has already put its own line in
  // run.lines.
  if (!run.loaded && !run.older_bytes)
    out.lines.push_back("checkpoint: none at " + run.name + " yet, ran a full verify");
  // A checkpoint stands for a clean verify. Writing one over a ledger with problems would let a
  // later verify start beyond the faulty rows and miss them.
  if (!out.problems.empty()) {
    std::string line = "checkpoint: not advanced, verify found " +
                       plural(static_cast<std::int64_t>(out.problems.size()), "problem") + "; ";
    if (run.loaded)
      line += "it stays at " + plural(numbers_of(run.loaded->object).size, "row");
    else if (run.older_bytes)
      line += "it stays as it is";
    else
      line += "none was written";
    out.lines.push_back(line);
    return out;
  }
  if (!can_write) return out;
  // Has to wait for made.size, which decides whether each pin is marked as dated.
  made.pins = next_pins_record(run, pins, made.size);
  decide_and_write(run, out, made, "agrees with the store", replace, o.advance);
  return out;
}

// Step 3: the pin that vouches for the checkpoint, or none with the line said.
std::optional<PinEntry> vouching_pin(Run& run, const PinsRead& pins, std::optional<std::string>& note) {
  const Json& cp = run.loaded->object;
  const Numbers num = numbers_of(cp);
  // Taken over the loaded bytes as they are, not over the parsed object, since the pin recorded
  // the hash of the exact file.
  const std::string digest = sha256_hex(run.loaded->bytes);
  const std::string at = cp["at"].get<std::string>();
  std::optional<PinEntry> vouch;
  // Points into pins.entries, which outlives this call; it is used only for the message.
  const PinEntry* remembered = nullptr;
  std::int64_t largest = -1;
  for (const PinEntry& entry : pins.entries) {
    if (!entry.record || !entry.record->checkpoint) continue;
    const CheckpointMark& mark = *entry.record->checkpoint;
    // Counts marks of other checkpoints too, so a newer one shows up even when another pin
    // vouches. It starts at -1, below any real size.
    largest = std::max(largest, mark.size);
    // The first pin with this digest decides. A digest that matches beside a different size or
    // prefix hash contradicts itself and is thrown, not passed over.
    if (!vouch && mark.sha256 == digest) {
      if (mark.size != num.size || mark.prefix != num.sha256)
        throw CheckpointMismatch("pinned digest", "pin " + entry.name + " records this checkpoint's digest with " +
                                                      plural(mark.size, "row") +
                                                      " and another prefix hash than the checkpoint holds");
      vouch = entry;
    } else if (mark.sha256 != digest && mark.size == num.size && mark.prefix == num.sha256 && mark.at == at) {
      // Same rows, same prefix hash and same time, but another digest: the pin recorded this very
      // checkpoint before something else in the file changed.
      remembered = &entry;
    }
  }
  if (vouch) {
    // If the checkpoint covers 10 rows and some pin records one of 14, an older file is in use. It
    // can still vouch, so this is a note and not a problem.
    if (largest > num.size)
      note = "checkpoint: a pin records a newer checkpoint of " + plural(largest, "row") + "; this one covers only " +
             plural(num.size, "row") + ", so the rows since it were read again";
    return vouch;
  }
  // Reached only when no pin has the exact digest; one that does outweighs a remembered pin.
  if (remembered)
    throw CheckpointMismatch("checkpoint changed after it was pinned",
                             "pin " + remembered->name + " recorded the digest of the checkpoint written at " + at +
                                 " for these same " + plural(num.size, "row") +
                                 ", and this file no longer has it, so it was changed after its digest was pinned; "
                                 "nothing in it was used");
  if (pins.entries.empty() && pins.files.empty())
    run.lines.push_back("checkpoint: no pin in " + run.options.against_pins->filename().string() +
                        " to vouch for it, ran a full verify");
  else
    run.lines.push_back("checkpoint: no pin records this checkpoint, ran a full verify");
  return std::nullopt;
}

// run is taken by reference and out is complete before the body runs, so lines added to run while
// the road was taken are included, ahead of the road's own.
Outcome with_lines(Run& run, Outcome out) {
  out.lines.insert(out.lines.begin(), run.lines.begin(), run.lines.end());
  return out;
}

// Steps 2 to 9, under the checkpoint's lock.
Outcome choose_and_verify(Run& run) {
  // Every reason not to use the carried state adds its line and ends in full_road; vouched_road is
  // tried only after all the tests have passed.
  const SinceOptions& o = run.options;
  try {
    run.loaded = load_checkpoint(run.path);
  } catch (const CheckpointOlder& older) {
    run.older_bytes = older.data();
    run.lines.push_back("checkpoint: " + run.name + " has the older layout version " + std::to_string(older.version()) +
                        ", written by an earlier version of this package, which this code no longer reads; nothing "
                        "in it was used, ran a full verify");
  } catch (const CheckpointMismatch& m) {
    // Held back rather than thrown on, so that the store is still verified in full and this
    // becomes the first problem of that answer.
    run.pending = m;
  }
  const bool replace = o.replace && o.advance;
  if (!run.loaded) return with_lines(run, full_road(run, replace));
  const Json& cp = run.loaded->object;
  // run.loaded stays set, so full_road still compares the checkpoint's numbers with the ledger;
  // only the carried state is left unused.
  if (cp["package"] != LIBRARY_VERSION) {
    run.lines.push_back("checkpoint: " + run.name + " was written by package version " +
                        cp["package"].get<std::string>() + ", not " + LIBRARY_VERSION +
                        ", which may judge the rows before it differently; nothing it carries was used, ran a full "
                        "verify");
    return with_lines(run, full_road(run, replace));
  }
  if (!o.against_pins) {
    run.lines.push_back(
        "checkpoint: no pins are compared in this verify, so no pin can vouch for the checkpoint; ran a full verify, "
        "give --against-pins to read only the new rows");
    return with_lines(run, full_road(run, replace));
  }
  // Pins in the store root could be changed together with the ledger, so their agreement would
  // prove nothing.
  if (inside(*o.against_pins, run.store.root)) {
    run.lines.push_back("checkpoint: the pins in " + o.against_pins->filename().string() +
                        " are inside the store root, so none of them can vouch for this checkpoint; ran a full verify");
    return with_lines(run, full_road(run, replace));
  }
  // One reading serves both the choice of the vouching pin and vouched_road, so both see the same
  // pins.
  const PinsRead pins = read_pins_hashed(*o.against_pins);
  std::optional<std::string> note;
  std::optional<PinEntry> vouching;
  try {
    vouching = vouching_pin(run, pins, note);
  } catch (const CheckpointMismatch& m) {
    run.pending = m;
    return with_lines(run, full_road(run, replace));
  }
  if (!vouching) return with_lines(run, full_road(run, replace));
  const std::string pin = "checkpoint: pin " + vouching->name + " records this checkpoint";
  if (!o.trust) {
    run.lines.push_back(pin + ", but a pin is unsigned and vouches for nothing here; ran a full verify");
    return with_lines(run, full_road(run, replace));
  }
  try {
    // The note goes in front of the road's lines and with_lines puts run.lines before it. If the
    // road throws, the note is dropped, because it speaks of reading only the rows since the
    // checkpoint.
    Outcome out = vouched_road(run, pins, *vouching);
    if (note) out.lines.insert(out.lines.begin(), *note);
    return with_lines(run, std::move(out));
  } catch (const Fallback&) {
  } catch (const NeedRows&) {
  } catch (const NeedLeaves&) {
  } catch (const Unvouched&) {
    // The checkpoint stays loaded, so full_road compares it itself and reports a problem if it
    // really disagrees with the ledger.
    run.lines.push_back(pin +
                        "'s digest, but compared against the ledger it does not agree, so it vouches for nothing; ran "
                        "a full verify");
    return with_lines(run, full_road(run, replace));
  } catch (const CheckpointMismatch& m) {
    run.pending = m;
    // With loaded empty, full_road asks for no prefix digest, and pending alone decides what is
    // reported. cp refers into run.loaded and must not be used after this.
    run.loaded.reset();
    run.lines.push_back(m.label() == "pins" ? pin + ", but one of the pins it compared is gone"
                                            : pin + ", but it disagrees with the store");
    return with_lines(run, full_road(run, false));
  }
  // Fallback, NeedRows and NeedLeaves have empty handlers and arrive here. None of them counts
  // against the checkpoint, so it stays loaded and may still be replaced.
  run.lines.push_back(pin +
                      ", but this verify needs rows or tree nodes from before it that it does not keep; ran a full "
                      "verify");
  return with_lines(run, full_road(run, replace));
}

}  // namespace
}  // namespace since

std::optional<CheckpointMark> Outcome::pin_record() const {
  if (!written) return std::nullopt;
  // Parsed from the bytes that were saved, so the mark describes the file itself. Its two hashes
  // differ: one covers the ledger's prefix, the other the whole checkpoint, and vouching_pin
  // compares both.
  const Json object = Json::parse(*written);
  return CheckpointMark{object["at"].get<std::string>(), object["sha256"].get<std::string>(), sha256_hex(*written),
                        object["size"].get<std::int64_t>()};
}

Outcome full_verify(StoreCore& store, const std::optional<std::filesystem::path>& against_pins,
                    std::optional<double> max_pin_age, std::optional<std::int64_t> cadence) {
  // Called only for its refusal of a bad cadence, before the store is read; the result is dropped.
  if (cadence) judged_cadence(Json(*cadence));
  const std::int64_t before = store.verify_stats().rows;
  VerifyOutcome full = verify_outcome(
      store, VerifyOptions{.against_pins = against_pins, .max_pin_age = max_pin_age, .cadence = cadence});
  Outcome out;
  out.problems = std::move(full.problems);
  out.windows = std::move(full.windows);
  out.size = full.size;
  out.backdated = full.backdated;
  out.parsed = store.verify_stats().rows - before;
  return out;
}

// Settles where the checkpoint may lie before the lock is sought, then hands over to
// choose_and_verify. Paths that cannot hold a checkpoint still get a full verify, except inside a
// pins folder, which is refused outright.
Outcome verify_since(StoreCore& store, const std::filesystem::path& path, const SinceOptions& options) {
  using since::Run;
  // 1. A bad cadence is refused before anything is read.
  if (options.cadence) judged_cadence(Json(*options.cadence));
  const std::optional<std::filesystem::path> home = options.pins_home ? options.pins_home : options.against_pins;
  // Both folders are tested because pins_home may name another one than against_pins; an unset one
  // is skipped.
  for (const auto& folder : {home, options.against_pins})
    if (folder && inside(path, *folder))
      throw Refused("the checkpoint " + path.string() + " is inside the pins folder " + folder->string() +
                    ", where seal never puts a file");
  Run run{store, path, path.filename().string(), options, {}, {}, {}, {}};
  // The checkpoint is not even loaded here, since whoever can alter the ledger could alter it to
  // match. The verify still runs, and this problem is placed first.
  if (inside(path, store.root)) {
    Outcome out = full_verify(store, options.against_pins, options.max_pin_age, options.cadence);
    out.problems.insert(out.problems.begin(),
                        Problem{"the checkpoint " + run.name +
                                    " is inside the store root, where anyone who can change the store can change it "
                                    "too; a full verify was run instead and no checkpoint was written",
                                {},
                                {},
                                codes::CHECKPOINT_INSIDE_STORE});
    out.lines.push_back("checkpoint: refused, it must live outside the store root; ran a full verify");
    return out;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(store.root, ec)) {
    Outcome out = full_verify(store, options.against_pins, options.max_pin_age, options.cadence);
    out.lines.push_back("checkpoint: the store does not exist yet, ran a full verify and wrote no checkpoint");
    return out;
  }
  // A bare name such as "cp.json" has an empty parent path, which is_directory would reject; "."
  // stands for the current folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, ec)) {
    Outcome out = full_verify(store, options.against_pins, options.max_pin_age, options.cadence);
    out.lines.push_back("checkpoint: the folder " + folder.string() +
                        " does not exist, ran a full verify and wrote no checkpoint");
    return out;
  }
  const std::filesystem::path lock = checkpoint_lock_path(path);
  if (!options.advance) {
    // held must stay a named local: it keeps the lock until choose_and_verify has returned. Only
    // this wait can be stopped by the abandoned callback.
    FileLock held = if_present_unless_abandoned(
        lock, AbandonOptions{.abandoned = options.abandoned, .timeout = store.lock_timeout});
    return since::choose_and_verify(run);
  }
  // One hold spans the load, the verify and the save, so two advancing verifies that use this lock
  // cannot both start from the same checkpoint and overwrite each other's result.
  FileLock held = exclusive(lock, LockOptions{.timeout = store.lock_timeout});
  return since::choose_and_verify(run);
}

}  // namespace seal
