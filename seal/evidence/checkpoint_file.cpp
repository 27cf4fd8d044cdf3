#include "seal/evidence/checkpoint_file.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <system_error>

#include "seal/core/outside_json.h"
#include "seal/core/quoted.h"
#include "seal/core/refused.h"
#include "seal/ledger/timestamp.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/platform/whole_file.h"
#include "seal/store/day_folds.h"
#include "seal/tree/hash_tree.h"

namespace seal {
namespace {

// A whole number (never a boolean) that fits a signed 64-bit value.
std::optional<std::int64_t> whole_of(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

bool whole_at_least_0(const Json& v) {
  auto w = whole_of(v);
  return w && *w >= 0;
}

// A whole number from 0 to limit.
bool count_of(const Json& v, std::int64_t limit) {
  auto w = whole_of(v);
  return w && *w >= 0 && *w <= limit;
}

bool text_or_null(const Json& v) { return v.is_string() || v.is_null(); }
bool ts_of(const Json& v) { return v.is_string() && valid_ts(v); }
bool ts_or_null(const Json& v) { return v.is_null() || ts_of(v); }

bool exactly(const Json& v, std::initializer_list<const char*> keys) {
  if (!v.is_object() || v.size() != keys.size()) return false;
  return std::all_of(keys.begin(), keys.end(), [&](const char* k) { return v.contains(k); });
}

// A value as a sentence shows it: a number as its digits, text quoted.
std::string shown(const Json* v) {
  if (!v) return "none";
  if (v->is_string()) return seal::quoted(std::string_view(v->get_ref<const std::string&>()));
  return v->dump(-1, ' ', false, Json::error_handler_t::replace);
}

using Sentence = std::optional<std::string>;

Sentence head_problem(const Json& head, const std::string& name, std::int64_t size) {
  if (!exactly(head, {"root", "size"})) return name + " is not a head";
  if (!count_of(head["size"], size) || !is_hex64(head["root"]))
    return name + " is not a head of 0 to " + std::to_string(size) + " rows";
  if (*whole_of(head["size"]) == 0 && head["root"] != EMPTY_ROOT) return name + " has no rows but not the empty root";
  return std::nullopt;
}

Sentence state_problem(const Json& s, std::int64_t size) {
  if (!exactly(s, {"rows", "seq", "state", "gap", "windows"})) return "state does not hold the five passes";
  const Json& rows = s["rows"];
  if (!exactly(rows, {"want", "last_ts"}) || !text_or_null(rows["want"])) return "state.rows is not a pass state";
  const Json& last_ts = rows["last_ts"];
  if (!last_ts.is_null() &&
      !(last_ts.is_array() && last_ts.size() == 2 && count_of(last_ts[0], size) && ts_of(last_ts[1])))
    return "state.rows.last_ts is not a row and its time";
  const Json& seq = s["seq"];
  if (!exactly(seq, {"offset", "unreadable", "run"}) || !whole_of(seq["offset"]) ||
      !count_of(seq["unreadable"], size) || !seq["run"].is_null())
    return "state.seq is not the state of a clean pass";
  const Json& st = s["state"];
  if (!exactly(st, {"paused", "reason", "last_chain", "waiting", "adopting", "adopted_seen"}) ||
      !st["paused"].is_boolean() || !st["adopting"].is_boolean() || !st["adopted_seen"].is_boolean())
    return "state.state is not a pass state";
  if (!text_or_null(st["reason"])) return "state.state.reason is not the reason of a pause";
  const Json& chains = st["last_chain"];
  if (!chains.is_object() || !std::all_of(chains.begin(), chains.end(), text_or_null))
    return "state.state.last_chain is not a chain for each note";
  const Json& waiting = st["waiting"];
  if (!waiting.is_object() ||
      !std::all_of(waiting.begin(), waiting.end(), [size](const Json& v) { return count_of(v, size); }))
    return "state.state.waiting is not a row for each note";
  const Json& gap = s["gap"];
  if (!exactly(gap, {"first", "last", "beat", "by_beat", "paused", "longest"}) || !gap["paused"].is_boolean() ||
      !gap["by_beat"].is_boolean())
    return "state.gap is not a pass state";
  if (!gap["first"].is_null() && !count_of(gap["first"], size)) return "state.gap.first is not a row";
  if (!ts_or_null(gap["last"])) return "state.gap.last is not a time";
  if (!ts_or_null(gap["beat"])) return "state.gap.beat is not a time";
  if (!gap["longest"].is_number() || gap["longest"].get<double>() < 0)
    return "state.gap.longest is not a number of seconds";
  const Json& windows = s["windows"];
  if (!exactly(windows, {"closed", "open"}) || !windows["closed"].is_array())
    return "state.windows is not a pass state";
  for (const Json& w : windows["closed"])
    if (!(w.is_array() && w.size() == 4 && count_of(w[0], size) && count_of(w[1], size) && count_of(w[2], size) &&
          w[3].is_string()))
      return "state.windows.closed holds something that is not a window";
  const Json& open = windows["open"];
  if (!open.is_null() && !(open.is_array() && open.size() == 3 && count_of(open[0], size) && count_of(open[1], size) &&
                           open[2].is_string()))
    return "state.windows.open is not a window";
  return std::nullopt;
}

Sentence last_problem(const Json& last, std::int64_t size) {
  if (!last.is_object()) return "last is not a JSON object";
  for (const Json& v : last) {
    const bool ok = v.is_array() && v.size() == 6 && whole_of(v[0]) && *whole_of(v[0]) >= 0 && *whole_of(v[0]) < size &&
                    v[3].is_boolean() && v[4].is_boolean() && v[5].is_boolean() &&
                    !(v[4].get<bool>() && v[5].get<bool>());
    if (!ok) return "last holds something that is not a note's newest row";
  }
  return std::nullopt;
}

Sentence days_problem(const Json& days, std::int64_t size, std::int64_t bytes) {
  if (!exactly(days, {"table", "open"}) || !days["table"].is_object()) return "days is not {table, open}";
  const Json& table = days["table"];
  for (const auto& [day, v] : table.items())
    if (!real_day(std::string_view(day)) || !v.is_array() || v.size() != 4)
      return "days.table holds something that is not a day";
  for (const auto& [day, v] : table.items()) {
    const auto first = whole_of(v[0]), last = whole_of(v[1]), count = whole_of(v[2]);
    if (!first || !last || !count || *first < 0 || *first > *last || *last >= size || *count < 1 ||
        *count > *last - *first + 1)
      return "days.table." + day + " is out of range";
    if (!v[3].is_null() && !is_hex64(v[3])) return "days.table." + day + " has no digest";
  }
  const Json& open = days["open"];
  if (open.is_null()) {
    if (!table.empty()) return "days has days but no newest day";
    return std::nullopt;
  }
  if (!exactly(open, {"day", "offset"}) || !open["day"].is_string() ||
      !table.contains(open["day"].get<std::string>()) || !whole_of(open["offset"]) || *whole_of(open["offset"]) < 0 ||
      *whole_of(open["offset"]) >= bytes)
    return "days.open is not the newest day and where it starts";
  const std::string newest = std::prev(table.end()).key();
  if (open["day"] != newest || !table[newest][3].is_null()) return "days.open is not the newest day";
  for (auto it = table.begin(); it != std::prev(table.end()); ++it)
    if ((*it)[3].is_null()) return "days.table has a finished day with no digest";
  return std::nullopt;
}

Sentence pins_problem(const Json& pins) {
  if (!exactly(pins, {"dir", "seen", "settled"})) return "pins is not {dir, seen, settled}";
  if (!text_or_null(pins["dir"])) return "pins.dir is not text";
  const Json& seen = pins["seen"];
  if (!seen.is_array() || !std::all_of(seen.begin(), seen.end(), [](const Json& v) { return v.is_string(); }))
    return "pins.seen is not a list of pin names";
  if (!pins["settled"].is_object()) return "pins.settled is not a JSON object";
  for (const Json& v : pins["settled"])
    if (!exactly(v, {"sha256", "n", "at", "dated"}) || !is_hex64(v["sha256"]) || !whole_at_least_0(v["n"]) ||
        !ts_of(v["at"]) || !v["dated"].is_boolean())
      return "pins.settled holds something that is not a compared pin";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> checkpoint_shape_problem(const Json& c) {
  if (!c.is_object()) return "it is not a JSON object";
  const auto version = c.find("checkpoint");
  if (version == c.end() || whole_of(*version) != CHECKPOINT_VERSION)
    return "its version is " + shown(version == c.end() ? nullptr : &*version) + ", this code reads version 6";
  const auto spec = c.find("spec");
  if (spec == c.end() || !spec->is_string() ||
      std::find(CHECKPOINT_READ_SPECS.begin(), CHECKPOINT_READ_SPECS.end(), spec->get<std::string>()) ==
          CHECKPOINT_READ_SPECS.end())
    return "it was written for spec " + shown(spec == c.end() ? nullptr : &*spec) + ", this code checks spec 6";
  if (const auto package = c.find("package");
      package != c.end() && (!package->is_string() || package->get_ref<const std::string&>().empty()))
    return "package is not the text of a package version";
  for (const auto& [key, _] : c.items())
    if (std::find(CHECKPOINT_FIELDS.begin(), CHECKPOINT_FIELDS.end(), key) == CHECKPOINT_FIELDS.end())
      return "it holds a field this layout does not have: " + key;
  for (std::string_view key : CHECKPOINT_FIELDS)
    if (!c.contains(key)) return "it has no " + std::string(key);
  for (const char* key : {"size", "bytes"})
    if (!whole_at_least_0(c[key])) return std::string(key) + " is not a whole number of 0 or more";
  const std::int64_t size = *whole_of(c["size"]);
  const std::int64_t bytes = *whole_of(c["bytes"]);
  if (size > bytes) return "size is larger than bytes allow";
  if (size == 0 && bytes != 0) return "it covers no rows but some bytes";
  if (!is_hex64(c["sha256"])) return "sha256 is not a hash";
  if (auto p = head_problem(c["head"], "head", size)) return p;
  if (*whole_of(c["head"]["size"]) != size) return "head is not a head of size rows";
  if (!c["previous_head"].is_null())
    if (auto p = head_problem(c["previous_head"], "previous_head", size)) return p;
  const Json& frontier = c["frontier"];
  if (!frontier.is_array() || std::ssize(frontier) != std::popcount(static_cast<std::uint64_t>(size)) ||
      !std::all_of(frontier.begin(), frontier.end(), [](const Json& v) { return is_hex64(v); }))
    return "frontier does not have one hash for every bit set in size";
  if (auto p = state_problem(c["state"], size)) return p;
  if (auto p = last_problem(c["last"], size)) return p;
  if (auto p = days_problem(c["days"], size, bytes)) return p;
  if (auto p = pins_problem(c["pins"])) return p;
  if (!ts_of(c["at"])) return "at is not a timestamp";
  return std::nullopt;
}

std::optional<LoadedCheckpoint> load_checkpoint(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = read_plain_file(path, MAX_CHECKPOINT_BYTES + 1);
  } catch (const FileReadError& e) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    throw CheckpointMismatch("unreadable checkpoint", std::string("cannot read it: ") + e.what());
  }
  if (bytes.size() > MAX_CHECKPOINT_BYTES)
    throw CheckpointMismatch("unreadable checkpoint", "it is longer than " + std::to_string(MAX_CHECKPOINT_BYTES) +
                                                          " bytes, more than any checkpoint");
  // A key given twice, or nesting deeper than any checkpoint has, reads as not JSON: two
  // readers must never take two different values from one file.
  Json object = parse_outside(bytes);
  if (object.is_discarded()) throw CheckpointMismatch("unreadable checkpoint", "it is not JSON");
  if (object.is_object())
    if (const auto v = object.find("checkpoint"); v != object.end())
      if (const auto w = whole_of(*v); w && *w >= 1 && *w <= 5) throw CheckpointOlder(*w, bytes);
  if (auto problem = checkpoint_shape_problem(object)) throw CheckpointMismatch("unreadable checkpoint", *problem);
  return LoadedCheckpoint{std::move(object), std::move(bytes)};
}

std::string encode_checkpoint(const Json& object) {
  return object.dump(1, ' ', false, Json::error_handler_t::strict) + "\n";
}

std::string save_checkpoint(const std::filesystem::path& path, const Json& object) {
  const std::string bytes = encode_checkpoint(object);
  const std::string name = path.filename().string();
  const std::string stem = "." + name + "." + std::to_string(process_number()) + ".";
  for (int n = 0; n < 100; ++n) {
    try {
      write_whole_file(path, bytes, WholeFileOptions{.temporary_name = stem + std::to_string(n) + ".new"});
      return bytes;
    } catch (const WholeFileRefused& e) {
      if (e.stage() == WholeFileRefused::Stage::temporary_in_way) continue;
      throw std::runtime_error(e.what());
    }
  }
  throw std::runtime_error("could not find a free name beside " + path.string());
}

std::filesystem::path checkpoint_lock_path(const std::filesystem::path& path) {
  std::filesystem::path out = path;
  out += ".lock";
  return out;
}

}  // namespace seal
