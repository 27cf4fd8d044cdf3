/*
 * Gives a storage backend its fallback ways of reading a day's seqs and the fold chain, and
 * carries out the release of a freeze. The release is a ladder of checks that ends in one write:
 * the request's text, the locks, the freeze itself, the whole log read again, its agreement with
 * the stored state, and the chain the person quoted. A check that fails throws before add_lift,
 * and the holds are let go as the exception unwinds.
 */
#include "witness/lib/log/log_backend.h"

#include <utf8proc.h>

#include "witness/lib/core/utf8.h"

namespace witness {

std::vector<std::int64_t> Backend::day_seqs(std::string_view ns, std::string_view day) {
  std::vector<std::int64_t> seqs;
  for (const log::Row& row : day_rows(ns, day)) seqs.push_back(row.seq());
  return seqs;
}

// Empty lines are skipped and a last line without its LF still counts. For the 4 bytes a, LF, LF,
// b the loop takes a at 0, skips the empty line at 2, takes b at 3 and stops with at = 5.
std::vector<Json> Backend::fold_rows() {
  std::vector<Json> rows;
  const std::string bytes = fold_bytes();
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    if (end > at) rows.push_back(log::parse_fold_line(std::string_view(bytes).substr(at, end - at)));
    at = end + 1;
  }
  return rows;
}

namespace {

bool is_lower_hex32(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Text that says something: not only white space, at most REASON_CAP characters, and
// every character printable (no control, format, private-use or unassigned character, no
// separator but the plain space).
bool is_reason(std::string_view text) {
  std::u32string points;
  if (!detail::is_strict_utf8(text) || !detail::decode_code_points(text, points)) return false;
  if (points.empty() || points.size() > REASON_CAP) return false;
  bool said = false;
  for (char32_t c : points) {
    if (c == U' ') continue;
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    switch (category) {
      case UTF8PROC_CATEGORY_CC:
      case UTF8PROC_CATEGORY_CF:
      case UTF8PROC_CATEGORY_CO:
      case UTF8PROC_CATEGORY_CS:
      case UTF8PROC_CATEGORY_CN:
      case UTF8PROC_CATEGORY_ZS:
      case UTF8PROC_CATEGORY_ZL:
      case UTF8PROC_CATEGORY_ZP:
        return false;
      default:
        said = true;
    }
  }
  return said;
}

}  // namespace

Json lift(Backend& backend, std::string_view ns, std::string_view reason, std::string_view chain) {
  if (!log::is_namespace(ns)) throw log::StorageError("namespace", "not a valid namespace");
  if (!is_reason(reason)) {
    throw log::StorageError("reason", "must say why, in 1 to " + std::to_string(REASON_CAP) + " printable characters");
  }
  if (!is_lower_hex32(chain)) {
    throw log::StorageError("chain", "must be the 32 lowercase hex characters of the newest row's chain");
  }
  // The gate is taken before the namespace's lock, the one order for all takers; in the opposite
  // order two callers could wait on each other.
  HoldPtr gate = backend.fold_gate(true, true);
  HoldPtr held = backend.locked(ns);

  const auto frozen = backend.frozen();
  if (auto star = frozen.find("*"); star != frozen.end()) {
    throw log::StorageError(
        "namespace",
        "a line of the freeze record names no namespace, so no freeze can be matched with its lift: " + star->second);
  }
  const std::int64_t count = backend.freeze_count(ns);
  if (count == 0 || frozen.find(ns) == frozen.end()) throw log::StorageError("namespace", "is not frozen");

  const log::LogState whole = log::verify_log(backend.log_bytes(ns), ns);
  if (whole.broken)
    throw log::StorageError("namespace", "the log does not verify, so its freeze stays: " + *whole.broken);
  if (whole.rows.empty()) {
    throw log::StorageError("namespace", "the log holds no rows, so there is nothing to lift its freeze to");
  }
  // Here the state is stored beside the rows, so sound rows alone do not show that it matches
  // them. The state is read with despite_freeze, since a frozen one would leave nothing to
  // compare.
  if (!backend.checks_whole_log()) {
    std::optional<log::NamespaceState> state;
    try {
      state = backend.state(ns, true);
    } catch (const log::Broken& broken) {
      throw log::StorageError("namespace", broken.what());
    }
    // Drops the LF that last_line still carries.
    std::string newest = whole.last_line.substr(0, whole.last_line.size() - 1);
    if (auto problem = log::check_state(ns, state ? &*state : nullptr, newest)) {
      throw log::StorageError("namespace", "the log does not agree with its state, so its freeze stays: " + *problem);
    }
  }
  const log::Row& newest = whole.rows.back();
  const std::int64_t seq = newest.seq();
  const std::string newest_chain(newest.chain());
  // Quoting the newest chain ties the release to the log that was examined: a row added since then
  // changes the chain.
  if (chain != newest_chain) {
    throw log::StorageError("chain", "is not the chain of the newest row, seq " + std::to_string(seq) + ", which is " +
                                         newest_chain + "; look at the log as it is now");
  }
  Json record(JsonObject{
      {"chain", Json(chain)}, {"freezes", count}, {"namespace", Json(ns)}, {"reason", Json(reason)}, {"seq", seq}});
  backend.add_lift(ns, record);
  // Ended by hand, innermost first, so that a commit that fails is raised here and the record is
  // not returned as stored.
  held->end();
  gate->end();
  return record;
}

}  // namespace witness
