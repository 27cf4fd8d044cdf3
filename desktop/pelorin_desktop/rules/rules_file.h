#pragma once
// The rules in force: the sealed copy of rules/rules.json, trusted only while the engine store
// checks out and its newest version was written by setup or by the person. The live file is
// never read here, so a hand edit nobody approved changes nothing the check does.
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::rules {

inline constexpr std::size_t TEXT_MAX = 500;
inline constexpr std::size_t REASON_MAX = 1000;
// Most bytes of text the check reads, from a file or from a hook's input.
inline constexpr std::size_t FILE_MAX = 5242880;
inline constexpr int OK = 0;
inline constexpr int BLOCKED = 1;
inline constexpr int CANNOT_CHECK = 2;

// The rules could not be read or trusted, so no verdict is given.
class CannotCheck : public Error {
 public:
  explicit CannotCheck(const std::string& sentence) : Error(ErrorKind::refused, sentence) {}
};

// One rule object as the file holds it, its keys in the file's order.
using Rule = nlohmann::ordered_json;

// Whether a rule is on: "on" missing or true.
bool rule_on(const Rule& rule);

// The rules of a rules file's bytes after the shape check, in file order, switched-off ones
// included. CannotCheck with the first fault's sentence.
std::vector<Rule> rules_of(std::string_view bytes);

// Every rule of the trusted sealed rules file, in file order. CannotCheck when the store does
// not check out, is busy or cannot be read, the newest rules row is not setup's or the
// person's, or the sealed copy cannot be read, does not match its row or is not well formed.
std::vector<Rule> load_rules(Engine& engine);

// What the rules are judged from, read under the store's lock right after a check found the
// store whole and its ledger the bytes verified: the newest rules row, and the sealed copy's
// bytes or why they could not be read.
struct SealedRules {
  std::optional<nlohmann::json> newest{};
  PlainRead copy = PlainRead::failed;
  std::string bytes{};
  std::string why{};
};

// Reads them; only for a caller under the store's lock whose check has just passed. CannotCheck
// when the ledger cannot be read.
SealedRules read_sealed_rules(Engine& engine);

// The rules of what was read, judged as load_rules judges them, with the same refusals: a
// process whose own check read them under the lock asks no second check of the store.
std::vector<Rule> rules_from(const SealedRules& read);

// The sentence of a failure: its own text, or its type's name when it has none.
std::string sentence_of(const std::exception& e);

// Whether a text is empty or white space only.
bool blank(std::string_view text);

}  // namespace desktop::rules
