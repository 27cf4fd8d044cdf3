#include "seal/evidence/pin_checks.h"

#include <cmath>

#include "seal/contract/ledger_head.h"
#include "seal/core/plural.h"
#include "seal/core/problem_codes.h"
#include "seal/evidence/pin_record.h"
#include "seal/ledger/ledger_row.h"

namespace seal {
namespace {

std::string shown_chain(const Json& row) {
  const auto it = row.is_object() ? row.find("chain") : row.end();
  if (it == row.end()) return "(none)";
  if (it->is_string()) return it->get<std::string>();
  return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> text_member(const Json& row, const char* key) {
  if (!row.is_object()) return std::nullopt;
  const auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> valid_ts_of(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  const auto it = row.find("ts");
  if (it == row.end() || !valid_ts(*it)) return std::nullopt;
  return it->get<std::string>();
}

Problem pin_problem(const char* code, std::string message, std::optional<std::int64_t> index = std::nullopt,
                    std::optional<std::string> path = std::nullopt) {
  return Problem{std::move(message), index, std::move(path), code};
}

// Seconds from the pin's time to now; negative for a pin dated after now.
double age_of(const PinRecord& pin, Moment now) {
  return std::chrono::duration<double>(now - parse_ts(pin.at)).count();
}

}  // namespace

std::optional<std::string> tip_problem(const PinView& view, std::int64_t n, const std::string& chain) {
  if (n == 0) {
    if (chain == GENESIS || chain == ZERO_CHAIN) return std::nullopt;
    return "the pin's empty tip is not genesis";
  }
  const Json row = view.row(n - 1).json();  // null for an unreadable line
  const std::string at = std::to_string(n - 1);
  if (chain.size() == 64) {
    const auto fault = check_head_at(Json{{"n", n}, {"chain", chain}}, row);
    if (fault) return "the pin's head chain " + chain + " does not name row " + at + ": " + fault->second;
    return std::nullopt;
  }
  if (text_member(row, "chain") != chain)
    return "row " + at + " has chain " + shown_chain(row) + ", the pin recorded " + chain;
  return std::nullopt;
}

std::optional<std::string> disagreement(const PinView& view, const std::vector<FoldLine>& folds, const PinRecord& pin,
                                        bool tip_settled) {
  const std::int64_t size = view.size();
  if (!tip_settled) {
    if (pin.n > size)
      return "the pin saw row " + std::to_string(pin.n - 1) + " but the ledger has only " + plural(size, "row");
    if (auto reason = tip_problem(view, pin.n, pin.chain)) return reason;
    if (pin.root && !view.consistent_with(pin.n, *pin.root))
      return "the current head of " + plural(size, "row") + " cannot be proven consistent with the pin's head of " +
             plural(pin.n, "row");
  }
  if (pin.fold) {
    const std::string& day = pin.fold->day;
    if (view.day_digest(day) != pin.fold->digest)
      return "the fold for " + day + " recomputed from the ledger differs from the pin";
    const Json* kept = nullptr;
    for (const FoldLine& fold : folds)
      if (fold && text_member(*fold, "day") == day) {
        kept = &*fold;
        break;
      }
    if (!kept) return "the pin names a fold for " + day + " that folds.jsonl no longer has";
    if (text_member(*kept, "digest") != pin.fold->digest || text_member(*kept, "chain") != pin.fold->chain)
      return "the fold for " + day + " in folds.jsonl differs from the pin";
  }
  return std::nullopt;
}

std::optional<Problem> misdated(const PinView& view, const std::string& name, const PinRecord& pin) {
  const std::int64_t size = view.size();
  if (pin.n >= 1 && pin.n - 1 < size) {
    const Json row = view.row(pin.n - 1).json();
    const auto ts = valid_ts_of(row);
    if (ts && *ts > pin.at)
      return pin_problem(codes::PIN_MISDATED,
                         "misdated against the pins: row " + std::to_string(pin.n - 1) + " is dated " + *ts +
                             ", after pin " + name + " that saw it was made (" + pin.at + ")",
                         pin.n - 1, text_member(row, "path"));
  }
  if (pin.n >= 0 && pin.n < size) {
    const Json row = view.row(pin.n).json();
    const auto ts = valid_ts_of(row);
    if (ts && *ts < pin.at)
      return pin_problem(codes::PIN_MISDATED,
                         "misdated against the pins: row " + std::to_string(pin.n) + " is dated " + *ts +
                             ", before pin " + name + " was made (" + pin.at + "), but the pin did not see it",
                         pin.n, text_member(row, "path"));
  }
  return std::nullopt;
}

Problems pin_problems(const PinView& view, const std::vector<FoldLine>& folds, const std::filesystem::path& pins_folder,
                      const PinCheckOptions& options) {
  const PinsRead pins = options.pins ? *options.pins : read_pins_hashed(pins_folder);
  Problems out;
  if (pins.entries.empty()) {
    out.push_back(pin_problem(codes::NO_PINS, "no pins to compare against in " + pins_folder.string()));
    return out;
  }
  struct Good {
    const PinEntry* entry;
    Settled settled;
  };
  std::vector<Good> good;
  std::optional<std::pair<std::string, std::string>> first_disagreeing;
  std::int64_t later_disagreeing = 0;
  for (const PinEntry& entry : pins.entries) {
    if (!entry.record) {
      std::string message = "pin " + entry.name + ": not a readable pin";
      if (const auto why = pins.reasons.find(entry.name); why != pins.reasons.end()) message += ", " + why->second;
      out.push_back(pin_problem(codes::PIN_UNREADABLE, std::move(message)));
      continue;
    }
    const Settled settled = options.settled ? options.settled(entry) : Settled{};
    good.push_back(Good{&entry, settled});
    if (const auto reason = disagreement(view, folds, *entry.record, settled.tip)) {
      if (first_disagreeing)
        ++later_disagreeing;
      else
        first_disagreeing.emplace(entry.name, *reason);
    }
  }

  if (first_disagreeing) {
    std::string message = "rewritten after the fact: first disagreeing pin is " + first_disagreeing->first + ": " +
                          first_disagreeing->second;
    if (later_disagreeing == 1)
      message += ", and 1 later pin disagrees too";
    else if (later_disagreeing > 1)
      message += ", and " + std::to_string(later_disagreeing) + " later pins disagree too";
    out.push_back(pin_problem(codes::PIN_DISAGREES, std::move(message)));
  }

  for (std::size_t i = 1; i < good.size(); ++i) {
    const PinEntry& a = *good[i - 1].entry;
    const PinEntry& b = *good[i].entry;
    if (b.record->n < a.record->n) {
      out.push_back(pin_problem(codes::PINS_OUT_OF_ORDER,
                                "pins out of order: pin " + b.name + " is dated " + b.record->at + ", after pin " +
                                    a.name + " (" + a.record->at + "), but saw row " + std::to_string(b.record->n - 1) +
                                    ", not row " + std::to_string(a.record->n - 1)));
      break;
    }
  }

  for (const Good& g : good) {
    if (g.settled.dated) continue;
    if (auto found = misdated(view, g.entry->name, *g.entry->record)) {
      out.push_back(std::move(*found));
      break;
    }
  }

  if (options.max_age && options.now && !good.empty()) {
    const PinEntry& newest = *good.back().entry;
    const double age = age_of(*newest.record, *options.now);
    // Ages and the limit are compared in whole seconds, the fraction dropped, as the
    // sentence shows them: a pin 3600.5 seconds old is within a limit of 3600.
    const auto whole_age = static_cast<std::int64_t>(std::trunc(age));
    const auto whole_limit = static_cast<std::int64_t>(std::trunc(*options.max_age));
    if (age < 0)
      out.push_back(pin_problem(codes::PINS_STALE, "pins are stale: the newest pin " + newest.name + " is dated " +
                                                       newest.record->at + ", after now"));
    else if (whole_age > whole_limit)
      out.push_back(pin_problem(codes::PINS_STALE, "pins are stale: the newest pin " + newest.name + " is " +
                                                       plural(whole_age, "second") + " old, more than the limit of " +
                                                       std::to_string(whole_limit)));
  }
  return out;
}

std::optional<std::string> pin_status(std::int64_t rows, const std::filesystem::path& pins_folder, Moment now) {
  const PinsRead pins = read_pins_hashed(pins_folder);
  const PinEntry* newest = nullptr;
  std::int64_t most = 0;
  for (const PinEntry& entry : pins.entries) {
    if (!entry.record) continue;
    if (!newest || entry.record->n > most) most = entry.record->n;
    newest = &entry;
  }
  if (!newest) return std::nullopt;
  const std::int64_t covered = most - 1;
  const std::int64_t after = std::max<std::int64_t>(0, rows - 1 - covered);
  const auto age = static_cast<std::int64_t>(std::trunc(age_of(*newest->record, now)));
  return "pins: newest pin " + newest->name + " made " + newest->record->at + ", " + plural(age, "second") +
         " ago; pins cover rows 0 to " + std::to_string(covered) + ", " + plural(after, "row") +
         " after that no pin has seen";
}

std::optional<std::string> latest_pin_ts(const std::filesystem::path& pins_folder) {
  const PinsRead pins = read_pins_hashed(pins_folder);
  for (auto it = pins.entries.rbegin(); it != pins.entries.rend(); ++it)
    if (it->record) return it->record->at;
  return std::nullopt;
}

}  // namespace seal
