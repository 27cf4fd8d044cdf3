#pragma once
// The seal library's public interface: the one seal header a program other than the seal
// command line includes. Every other header of the library is internal and may change.
//
// Each function works on one store, named by a StoreRoot: a Store the caller keeps (its own
// clock, lock wait and cached tree leaves), a folder (a new Store for this one call), or
// nothing for the default store (SEAL_ROOT when set and not empty, else the current folder).
// Arguments are checked before the store is read or written; a wrong one is refused with
// seal::Refused and its sentence, the same sentence the command line prints after "refused: ".
// A lock not had in time is LockTimeout, never a refusal.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "seal/core/problem.h"
#include "seal/core/refused.h"
#include "seal/exports/bundle_check.h"
#include "seal/gate/gate.h"
#include "seal/ledger/ledger_row.h"
#include "seal/notes/sealed.h"
#include "seal/public/environment.h"
#include "seal/store/store.h"

namespace seal {

// The tree head a ledger had: how many rows it covers and the tree root over them. Made only
// with both fields checked; equal heads cover the same rows.
class Head {
 public:
  // Refused: "a head's size is a whole number, 0 or more: <size>" and "a head's root is 64
  // lowercase hex characters: <root>".
  Head(std::int64_t size, std::string root);
  // From a {"size", "root"} mapping or a [size, root] pair, as a program reads one from JSON.
  static Head of(const nlohmann::json& value);

  std::int64_t size() const { return size_; }
  const std::string& root() const { return root_; }
  // {"size": n, "root": hex64}, keys in that order: the form the command line prints.
  nlohmann::ordered_json as_dict() const;
  bool operator==(const Head&) const = default;

 private:
  std::int64_t size_;
  std::string root_;
};

// The store a function works on.
class StoreRoot {
 public:
  // The default store.
  StoreRoot() = default;
  // This Store, used directly.
  StoreRoot(Store& store) : store_(&store) {}  // NOLINT: a Store stands for itself
  // A folder; an empty path is refused, never read as the current folder.
  StoreRoot(std::filesystem::path folder) : folder_(std::move(folder)) {}           // NOLINT
  StoreRoot(const char* folder) : folder_(std::filesystem::path(folder)) {}         // NOLINT
  StoreRoot(const std::string& folder) : folder_(std::filesystem::path(folder)) {}  // NOLINT

  // Runs f on the store named: the caller's, or a new one dropped after the call.
  template <class F>
  auto with(F&& f) const {
    if (store_ != nullptr) {
      if (store_->settings) return f(*store_);
      // A Store handed in without settings reads the environment's, for this call only.
      SettingsForOneCall during(*store_);
      return f(*store_);
    }
    std::unique_ptr<Store> made = open();
    return f(*made);
  }

 private:
  std::unique_ptr<Store> open() const;
  struct SettingsForOneCall {
    explicit SettingsForOneCall(Store& store) : store_(store) { store_.settings = settings_from_environment(); }
    ~SettingsForOneCall() { store_.settings.reset(); }
    SettingsForOneCall(const SettingsForOneCall&) = delete;
    SettingsForOneCall& operator=(const SettingsForOneCall&) = delete;
    Store& store_;
  };
  Store* store_ = nullptr;
  std::optional<std::filesystem::path> folder_;
};

// The pins verify compares with: left out (the default folder, only when it holds a pin),
// false (the ledger alone), true (the default folder), or a folder.
using PinsChoice = std::variant<std::monostate, bool, std::filesystem::path>;

struct VerifyArgs {
  PinsChoice against_pins{};
  // Seconds: also fail when the newest pin is older. Needs pins to compare with.
  std::optional<double> max_pin_age{};
  // Seconds silence is judged by, above zero; none for the setting.
  std::optional<std::int64_t> cadence{};
};

// The note's bytes are the UTF-8 of text; a row is written even when the text equals the
// note's newest row. While the store is paused the row is marked unsealed.
Row write(std::string_view path, std::string_view text, const StoreRoot& root = {});
Row correct(std::string_view path, std::string_view text, std::string_view reason, const StoreRoot& root = {});
Row pause(std::string_view reason, const StoreRoot& root = {});
Row resume(const std::optional<std::string>& reason = std::nullopt, const StoreRoot& root = {});
// Every problem of the whole store; empty means it passed. A store folder that is not there
// is one EMPTY_STORE problem, never a pass.
Problems verify(const VerifyArgs& args = {}, const StoreRoot& root = {});
// One note against its newest row, with the whole chain under it.
Problems check(std::string_view path, const StoreRoot& root = {});
// The plain history lines of one note, oldest row first.
std::vector<std::string> history(std::string_view path, const StoreRoot& root = {});
// The tree head over every row now in the ledger.
Head head(const StoreRoot& root = {});
// The inclusion proof of one row {"index", "leaf", "size", "root", "proof"}, checked before
// it is given.
nlohmann::ordered_json prove(std::int64_t index, const StoreRoot& root = {});
// Whether the ledger still extends the earlier head; false when it is shorter.
bool consistent(const Head& old, const StoreRoot& root = {});

// Writes the whole store into one new bundle file at out (which must not exist yet), with the
// pins folder named, or the default pins folder when pins is left out, true or false. The
// summary {"rows", "notes", "pins", "head", "manifest"}. ("export" itself is a word C++ keeps.)
nlohmann::ordered_json export_store(const std::filesystem::path& out, const PinsChoice& pins = {},
                                    const StoreRoot& root = {});

struct VerifyBundleArgs {
  std::optional<std::filesystem::path> pins{};
  std::optional<std::int64_t> cadence{};
  std::optional<double> max_pin_age{};
  // The witness the caller trusts: the check is refused unless something in the bundle is
  // signed by it.
  std::optional<std::string> witness_key_id{};
  std::optional<std::filesystem::path> witness_export{};
  // Stands in, with a witness export, for a bundle that names none.
  std::optional<std::string> ns{};
};

// Checks a bundle away from any store, in a fresh temporary folder; it passed when
// manifest_ok is true and problems is empty. "<bundle> is not a file" for anything else.
Checked verify_bundle(const std::filesystem::path& bundle, const VerifyBundleArgs& args);

// The store the gate answers for: a Store (its folder) or a folder. Unlike StoreRoot it has
// no default, since the gate never reads SEAL_ROOT.
class GateRoot {
 public:
  GateRoot(const Store& store) : folder_(store.root) {}                            // NOLINT
  GateRoot(std::filesystem::path folder) : folder_(std::move(folder)) {}           // NOLINT
  GateRoot(const char* folder) : folder_(std::filesystem::path(folder)) {}         // NOLINT
  GateRoot(const std::string& folder) : folder_(std::filesystem::path(folder)) {}  // NOLINT
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// One answer before acting on the store, over the store root names; every other setting is
// taken from request as it stands (its own root is replaced) and pins get no default. With no
// root the gate is refused (Unusable): "the gate needs root named; it never reads SEAL_ROOT".
// Verdict, still, Unusable and NotRecorded are the gate's own (seal/gate/gate.h).
Verdict gate(const std::optional<GateRoot>& root, GateRequest request);

}  // namespace seal
