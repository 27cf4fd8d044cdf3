/*
 * Carries the library's public calls to the store, export, packet, stamp, gate and pin code. Calls
 * that work on a store give with_store a lambda that takes the StoreCore of the chosen root.
 * Checking a bundle or a packet, asking the gate and reading a pins folder need no open store here
 * and run under guarded. Small helpers refuse empty paths and unusable numbers, so that a refusal
 * names the argument as the caller knows it. Inside the lambdas, calls with the store as first
 * argument reach the internal functions, which in several cases share a name with the public one.
 */
#include "seal/public/seal.h"

#include <cmath>
#include <system_error>

#include "seal/core/plural.h"
#include "seal/core/quoted.h"
#include "seal/core/sha256.h"
#include "seal/evidence/pins_folder.h"
#include "seal/exports/bundle.h"
#include "seal/exports/bundle_check.h"
#include "seal/exports/bundle_refused.h"
#include "seal/exports/packet.h"
#include "seal/exports/packet_check.h"
#include "seal/exports/read_plain.h"
#include "seal/exports/stamp.h"
#include "seal/gate/gate.h"
#include "seal/public/environment.h"
#include "seal/public/front_door.h"
#include "seal/store/default_store.h"
#include "seal/store/first_namespace.h"
#include "seal/store/lock_errors.h"
#include "seal/tree/hash_tree.h"
#include "seal/tree/proofs.h"
#include "seal/verify/note_checks.h"
#include "seal/verify/removed_root.h"
#include "seal/verify/verify.h"

namespace seal {
namespace {

// An export's summary as the public interface gives it: {"rows", "notes", "pins", "head", "manifest"}.
nlohmann::ordered_json summary_json(const ExportSummary& summary) {
  // An ordered_json keeps its keys in the order they are added, so the order of these lines is the
  // order a reader sees.
  nlohmann::ordered_json result;
  result["rows"] = summary.rows;
  result["notes"] = summary.notes;
  result["pins"] = summary.pins;
  result["head"] = summary.head;
  result["manifest"] = summary.manifest;
  return result;
}

// Looks only at whether the path is empty, not at whether anything stands there. With name "out"
// and what "a file path", the refusal reads: out is an empty path; give a file path, or leave it
// out for the default.
void need_text_path(std::string_view path, std::string_view name, std::string_view what) {
  if (path.empty())
    throw Refused(std::string(name) + " is an empty path; give " + std::string(what) +
                  ", or leave it out for the default");
}

}  // namespace

struct Sha256Pieces::State {
  Sha256 hash;
};
Sha256Pieces::Sha256Pieces() : state_(std::make_unique<State>()) {}
// Defined here, where State is a whole type: the unique_ptr cannot delete it where it is only
// declared.
Sha256Pieces::~Sha256Pieces() = default;
void Sha256Pieces::update(const void* data, std::size_t size) { state_->hash.update(data, size); }
// Finishes the running hash itself, not a copy of it, so this belongs after the last update.
std::string Sha256Pieces::hex_digest() { return to_hex(state_->hash.finish()); }

// A root with no folder named goes to default_store; a named one is opened here and takes its
// settings from the environment. A folder named but empty is refused, not taken as left out.
std::unique_ptr<StoreCore> open_root(const StoreRoot& root) {
  if (!root.folder()) return default_store();
  need_text_path(root.folder()->native(), "root", "a folder path or a Store");
  auto store = std::make_unique<StoreCore>(*root.folder());
  store->settings = settings_from_environment();
  return store;
}

// The checks read the members, not the parameters, because root has been moved from by then. A
// size of 0 is allowed, but it still needs a root of 64 hex characters.
Head::Head(std::int64_t size, std::string root) : size_(size), root_(std::move(root)) {
  if (size_ < 0) throw Refused("a head's size is a whole number, 0 or more: " + std::to_string(size_));
  if (!is_hex64(std::string_view(root_)))
    throw Refused("a head's root is 64 lowercase hex characters: " + seal::quoted(root_));
}

// Takes the two values out of the JSON and leaves the range and hex rules to the constructor: [3,
// "ab"] passes both readers here and is refused there for its root. A missing key comes in as a
// null pointer and is refused as "nothing"; other keys of a mapping are not looked at.
Head Head::of(const nlohmann::json& value) {
  auto size_of = [](const nlohmann::json* v) -> std::int64_t {
    if (v == nullptr || v->is_boolean() || !v->is_number_integer())
      throw Refused("a head's size is a whole number, 0 or more: " +
                    (v == nullptr ? std::string("nothing") : v->dump()));
    // The JSON library can hold whole numbers above the signed range. Without this test
    // 9223372036854775808 would turn negative in the conversion, and the refusal would show a
    // number the caller never gave.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      throw Refused("a head's size is a whole number, 0 or more: " + v->dump());
    return v->get<std::int64_t>();
  };
  auto root_of = [](const nlohmann::json* v) -> std::string {
    if (v == nullptr || !v->is_string())
      throw Refused("a head's root is 64 lowercase hex characters: " +
                    (v == nullptr ? std::string("nothing") : v->dump()));
    return v->get<std::string>();
  };
  if (value.is_object()) {
    auto size = value.find("size");
    auto root = value.find("root");
    return Head(size_of(size == value.end() ? nullptr : &*size), root_of(root == value.end() ? nullptr : &*root));
  }
  if (value.is_array()) {
    if (value.size() != 2) throw Refused("a (size, root) pair has two parts, this has " + std::to_string(value.size()));
    return Head(size_of(&value[0]), root_of(&value[1]));
  }
  // Objects and arrays have returned or thrown by now, so among JSON's own kinds only text,
  // booleans, null and numbers are left to name.
  const std::string kind = value.is_string()    ? "text"
                           : value.is_boolean() ? "boolean"
                           : value.is_null()    ? "null"
                                                : "number";
  throw Refused("a head is a Head, a {\"size\", \"root\"} mapping, or a (size, root) pair, not " + kind);
}

nlohmann::ordered_json Head::as_dict() const {
  nlohmann::ordered_json out;
  out["size"] = size_;
  out["root"] = root_;
  return out;
}

Row write(std::string_view path, std::string_view text, const StoreRoot& root) {
  need_text_path(path, "path", "a note path");
  return with_store(root, [&](StoreCore& store) { return store.write(path, text); });
}

Row correct(std::string_view path, std::string_view text, std::string_view reason, const StoreRoot& root) {
  need_text_path(path, "path", "a note path");
  return with_store(root, [&](StoreCore& store) { return store.correct(path, text, reason); });
}

Row pause(std::string_view reason, const StoreRoot& root) {
  return with_store(root, [&](StoreCore& store) { return store.pause(reason); });
}

Row resume(const std::optional<std::string>& reason, const StoreRoot& root) {
  return with_store(root, [&](StoreCore& store) { return store.resume(reason); });
}

// The null pointer says that the caller has no hold of its own on the store.
Problems verify(const VerifyArgs& args, const StoreRoot& root) {
  return with_store(root, [&](StoreCore& store) { return verify_under(store, args, nullptr); });
}

// The same check for a caller that has the store open already, with its hold, if any, handed on as
// held. against_pins has three cases: a path or true settles the folder at once, false asks for no
// pins, and left out waits for default_pins_held further down. Bad arguments are refused before
// the root is looked at.
Problems verify_under(StoreCore& store, const VerifyArgs& args, const StoreCore::Hold* caller_hold) {
  return guarded([&]() -> Problems {
    const auto* named = std::get_if<std::filesystem::path>(&args.against_pins);
    if (named != nullptr && named->empty())
      throw Refused("against_pins is an empty path; give a folder path, or leave it out for the default");
    const bool left_out = std::holds_alternative<std::monostate>(args.against_pins);
    // The order of the tests matters: std::get<bool> throws on a variant that holds something
    // else, so it is reached only once a path and a left-out value are ruled out.
    const bool asked = named != nullptr || (!left_out && std::get<bool>(args.against_pins));
    std::optional<std::filesystem::path> pins;
    if (named != nullptr)
      pins = *named;
    else if (asked)
      pins = *witness_folders(store).first;
    // An ordered comparison with nan is false whichever way round it is put, so nan cannot serve
    // as a limit on age.
    if (args.max_pin_age && std::isnan(*args.max_pin_age))
      throw Refused("max_pin_age must be a number of seconds, not nan");
    if (args.cadence && *args.cadence <= 0)
      throw Refused("cadence must be a positive whole number of seconds, not " + std::to_string(*args.cadence));
    // Left out, the pins are not asked for: a max_pin_age has nothing it was meant for.
    if (args.max_pin_age && !asked) throw Refused("max_pin_age needs against_pins");
    // A removed root is returned as the one problem found, not thrown, and the rest of the check
    // is not run.
    if (auto missing = removed_root_problem(store.root)) return {*missing};
    // Left out (not false) compares the default folder whenever it holds a pin.
    if (left_out)
      if (auto held = default_pins_held(store)) pins = std::filesystem::path(*held);
    // pins is still unset here when against_pins was false, or when it was left out and the
    // default folder holds no pin.
    return seal::verify(store, VerifyOptions{.against_pins = pins,
                                             .max_pin_age = args.max_pin_age,
                                             .cadence = args.cadence,
                                             .vouched = args.vouched,
                                             .new_entries = args.new_entries,
                                             .held = caller_hold});
  });
}

Problems check(std::string_view path, const StoreRoot& root) {
  need_text_path(path, "path", "a note path");
  return with_store(root, [&](StoreCore& store) { return check(store, path); });
}

std::vector<std::string> history(std::string_view path, const StoreRoot& root) {
  need_text_path(path, "path", "a note path");
  return with_store(root, [&](StoreCore& store) { return store.history(path); });
}

// Builds a Head from the store's JSON, so the store's own answer goes through the constructor's
// checks too.
Head head(const StoreRoot& root) {
  return with_store(root, [](StoreCore& store) {
    const nlohmann::ordered_json h = store.head();
    return Head(h["size"].get<std::int64_t>(), h["root"].get<std::string>());
  });
}

// Checks the proof before giving it out: the leaf at index must lead to the root for the size the
// proof itself states. Only a negative index is refused here; one past the last row is left to
// inclusion_proof.
nlohmann::ordered_json prove(std::int64_t index, const StoreRoot& root) {
  if (index < 0) throw Refused("there is no row " + std::to_string(index) + ", rows count from 0");
  return with_store(root, [&](StoreCore& store) {
    nlohmann::ordered_json proof = store.inclusion_proof(index);
    const auto size = proof["size"].get<std::int64_t>();
    if (!verify_inclusion(proof["leaf"].get<std::string>(), index, size, proof["root"].get<std::string>(),
                          proof["proof"].get<std::vector<std::string>>()))
      throw Refused("the proof for row " + std::to_string(index) + " does not lead to the head of " +
                    std::to_string(size) + " rows");
    return proof;
  });
}

bool consistent(const Head& old, const StoreRoot& root) {
  return with_store(root, [&](StoreCore& store) {
    const Tree& tree = store.current_tree();
    // A head of 10 rows against a tree of 8 cannot be a start of it. The answer is false, not a
    // refusal, and no proof is asked for over rows the tree does not have.
    if (old.size() > tree.size()) return false;
    return verify_consistency(old.size(), old.root(), tree.size(), tree.root(),
                              tree.consistency_proof(old.size(), tree.size()));
  });
}

namespace {

// A cadence left out passes; when given, the least allowed is 1.
void need_cadence(const std::optional<std::int64_t>& cadence) {
  if (cadence && *cadence <= 0)
    throw Refused("cadence must be a positive whole number of seconds, not " + std::to_string(*cadence));
}

void need_max_pin_age(const std::optional<double>& max_pin_age) {
  if (max_pin_age && std::isnan(*max_pin_age)) throw Refused("max_pin_age must be a number of seconds, not nan");
}

}  // namespace

// When pins holds no path, the store's default pins folder is used, so the options always carry a
// folder from here. The public export_bundle below differs: it passes on whatever its options say,
// unset pins included.
nlohmann::ordered_json export_store(const std::filesystem::path& out, const PinsChoice& pins, const StoreRoot& root) {
  need_text_path(out.native(), "out", "a file path");
  const auto* named = std::get_if<std::filesystem::path>(&pins);
  if (named != nullptr) need_text_path(named->native(), "pins", "a folder path");
  return with_store(root, [&](StoreCore& store) {
    const std::filesystem::path folder = named != nullptr ? *named : *witness_folders(store).first;
    return summary_json(export_bundle(store, out, ExportOptions{.pins = folder}));
  });
}

namespace {

// A folder or file left out passes; only one given as an empty path is refused, and the first such
// in this order is the one named.
void need_folder_paths(const std::optional<std::filesystem::path>& pins,
                       const std::optional<std::filesystem::path>& receipts,
                       const std::optional<std::filesystem::path>& statement) {
  if (pins) need_text_path(pins->native(), "pins", "a folder path");
  if (receipts) need_text_path(receipts->native(), "receipts", "a folder path");
  if (statement) need_text_path(statement->native(), "statement", "a file path");
}

}  // namespace

nlohmann::ordered_json export_bundle(const std::filesystem::path& out, const ExportOptions& options,
                                     const StoreRoot& root) {
  need_text_path(out.native(), "out", "a file path");
  need_folder_paths(options.pins, options.receipts, options.statement);
  // The store as first argument picks the internal export_bundle, not this function again.
  return with_store(root, [&](StoreCore& store) { return summary_json(export_bundle(store, out, options)); });
}

PacketWritten write_packet(std::string_view note, const std::filesystem::path& out, const PacketOptions& options,
                           const StoreRoot& root) {
  need_text_path(note, "note", "a note path");
  need_text_path(out.native(), "out", "a file path");
  need_folder_paths(options.pins, options.receipts, options.statement);
  return with_store(root, [&](StoreCore& store) {
    PacketWritten written;
    // The summary has to come first: the exhibit and certification texts are both made from it.
    written.summary = write_packet(store, note, out, options);
    written.exhibit = exhibit_text(written.summary);
    written.certification = certification_text(written.summary);
    return written;
  });
}

// Takes no root: the packet is checked from its file, without opening a store.
PacketChecked check_packet_file(const std::filesystem::path& packet) {
  need_text_path(packet.native(), "packet", "a file path");
  return guarded([&] { return check_packet(packet); });
}

bool is_packet_file(const std::filesystem::path& path) {
  return guarded([&] { return is_packet(path); });
}

Stamp make_stamp(std::string_view note, const StampOptions& options, const StoreRoot& root) {
  need_text_path(note, "note", "a note path");
  need_folder_paths(options.pins, options.receipts, options.statement);
  return with_store(root, [&](StoreCore& store) { return make_stamp(store, note, options); });
}

// Arguments are checked before the file, so a bad cadence is refused as such even when the bundle
// is missing as well.
Checked verify_bundle(const std::filesystem::path& bundle, const VerifyBundleArgs& args) {
  need_text_path(bundle.native(), "bundle", "a file path");
  if (args.pins) need_text_path(args.pins->native(), "pins", "a folder path");
  if (args.witness_export) need_text_path(args.witness_export->native(), "witness_export", "a folder path");
  need_cadence(args.cadence);
  need_max_pin_age(args.max_pin_age);
  std::error_code ec;
  // With the error code given, a path that cannot be looked at answers false instead of throwing a
  // filesystem error. A missing file, a folder and an unreadable path thus all get the same
  // refusal.
  if (!std::filesystem::is_regular_file(bundle, ec)) throw Refused(shown(bundle) + " is not a file");
  return guarded([&] {
    return verify_bundle(bundle, BundleCheckOptions{.pins = args.pins,
                                                    .cadence = args.cadence,
                                                    .max_pin_age = args.max_pin_age,
                                                    .witness_export = args.witness_export,
                                                    .ns = args.ns,
                                                    .witness_key_id = args.witness_key_id});
  });
}

// Has no default root, unlike the calls on a store: without one it throws Unusable before the
// request is used. The named root replaces whatever request.root held, and since request is taken
// by value, the caller's own stays as it was.
Verdict gate(const std::optional<GateRoot>& root, GateRequest request) {
  if (!root) throw Unusable("the gate needs root named; it never reads SEAL_ROOT");
  request.root = root->folder();
  return guarded([&] { return gate(request); });
}

std::vector<PinFileRead> pin_files(const std::filesystem::path& folder) {
  return guarded([&] {
    std::vector<PinFileRead> out;
    for (auto& [name, record] : read_pins(folder)) {
      // An entry without a record is kept, with its name and no pin, so the result has one element
      // for each entry of read_pins, in the same order.
      PinFileRead file{.name = name, .pin = std::nullopt};
      if (record) file.pin = PinFileRead::Pin{.at = record->at, .n = record->n};
      out.push_back(std::move(file));
    }
    return out;
  });
}

}  // namespace seal
