/*
 * Keeps each namespace's log as a file of chained JSON lines in one folder, next to append-only
 * files for freezes, lifts, fork records, folds, feed lists and the witness statement. The first
 * read of a log verifies it whole and holds the result in memory; later reads compare the file's
 * size and newest row with what is held, and rows compares the exact bytes it hands out. A fault
 * found while loading marks the namespace broken in memory and adds a freeze record, and the
 * namespace then stays refused until a lift matches its count of freezes. The mutex guard_ covers
 * the shared maps and caches but not the state inside an entry, so callers take the namespace's
 * lock through locked() before they load or append.
 */
#include "witness/lib/log/files_backend.h"

#include <algorithm>

#include "witness/lib/contract/pins.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/platform/platform_files.h"

namespace witness {

namespace {

namespace fs = std::filesystem;

// A lock file held (and a mutex before it, for a namespace's in-process lock).
class FileHold : public Hold {
 public:
  FileHold(const fs::path& path, bool shared) : lock_(path, shared) {}

 private:
  platform::FileLock lock_;
};

// The order of the members is the order of locking: the mutex is taken first, then the file lock,
// and destruction releases them in reverse. Threads of this process thus queue on the mutex, and
// just one of them at a time asks for the file lock.
class NamespaceHold : public Hold {
 public:
  NamespaceHold(std::mutex& mutex, const fs::path& path) : guard_(mutex), lock_(path, false) {}

 private:
  std::unique_lock<std::mutex> guard_;
  platform::FileLock lock_;
};

void require_namespace(std::string_view ns) {
  if (!log::is_namespace(ns)) throw Refused("not a valid namespace");
}

std::string without_lf(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return std::string(line);
}

// Reads a JSON text, or nothing when it is not one.
std::optional<Json> read_or_none(std::string_view bytes) {
  // Torn or damaged lines are expected in the files read here, so a parse failure becomes an empty
  // result and each caller decides what such a line means.
  try {
    return read_json(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_namespace_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Namespaces named in a line by the bytes {"namespace":"<namespace>", and whether the
// line itself begins that way.
std::vector<std::string> named_namespaces(std::string_view line, bool& begins) {
  static constexpr std::string_view kOpening = "{\"namespace\":\"";
  std::vector<std::string> names;
  begins = false;
  std::size_t at = 0;
  // The search resumes just after each opening, not after the name, so a record glued to a torn
  // one is found too. With a and b valid namespaces,
  // {"namespace":"a","rea{"namespace":"b","reason":"x"} gives both a and b, and begins is true
  // because a's opening is at offset 0.
  while ((at = line.find(kOpening, at)) != std::string_view::npos) {
    std::size_t start = at + kOpening.size();
    std::size_t end = start;
    while (end < line.size() && is_namespace_char(line[end])) ++end;
    if (end < line.size() && line[end] == '"' && log::is_namespace(line.substr(start, end - start))) {
      if (at == 0) begins = true;
      names.emplace_back(line.substr(start, end - start));
    }
    at = start;
  }
  return names;
}

// The file of a feed list: "_<kind>.lines".
std::string feed_file(std::string_view kind) {
  std::string name;
  // The 7 is the underscore and the six characters of ".lines".
  name.reserve(kind.size() + 7);
  name.push_back('_');
  name.append(kind);
  name.append(".lines");
  return name;
}

}  // namespace

FilesBackend::FilesBackend(fs::path folder) : dir_(std::move(folder)) {}

fs::path FilesBackend::log_path(std::string_view ns) const { return file(std::string(ns) + ".jsonl"); }

void FilesBackend::prepare() { platform::make_folder(dir_); }

HoldPtr FilesBackend::fold_gate(bool shared, bool) {
  try {
    return std::make_unique<FileHold>(file(FOLDS_LOCK), shared);
  } catch (const std::system_error& e) {
    throw log::StorageError("storage", e.what());
  }
}

// Here guard_ protects the lookup and insertion alone. The reference stays good after it is
// released because the Entry sits behind its own pointer and no code here erases one. Do not call
// this with guard_ held: the mutex is not recursive.
FilesBackend::Entry& FilesBackend::entry(std::string_view ns) {
  std::lock_guard<std::mutex> guard(guard_);
  auto it = entries_.find(ns);
  if (it == entries_.end()) it = entries_.emplace(std::string(ns), std::make_unique<Entry>()).first;
  return *it->second;
}

HoldPtr FilesBackend::locked(std::string_view ns) {
  require_namespace(ns);
  return std::make_unique<NamespaceHold>(entry(ns).lock, file(std::string(ns) + ".lock"));
}

// The mark is the file's size in decimal, and a log with no size to report gives "0", the same as
// an empty one.
std::optional<std::string> FilesBackend::growth_mark(std::string_view ns) {
  auto size = platform::size_of(log_path(ns));
  return std::to_string(size.value_or(0));
}

// The checks run from cheapest to dearest: the kept flag in memory, then the log file, then the
// freeze records. The last one makes a namespace known when it was frozen without having a log on
// disk.
bool FilesBackend::known(std::string_view ns) {
  if (!log::is_namespace(ns)) return false;
  {
    std::lock_guard<std::mutex> guard(guard_);
    if (auto it = entries_.find(ns); it != entries_.end() && it->second->kept.load()) return true;
  }
  if (platform::anything_at(log_path(ns))) return true;
  auto recs = records();
  return recs->counts.count(ns) > 0;
}

bool FilesBackend::has_log(std::string_view ns) { return log::is_namespace(ns) && platform::anything_at(log_path(ns)); }

// Freeze and lift records.

std::shared_ptr<const FilesBackend::Records> FilesBackend::records() {
  // Both files are read on each call, but parsed only when their joined digests differ from the
  // cached ones, so a freeze or lift written by another process is noticed at once. Callers get a
  // shared pointer to a const snapshot, which stays valid when another thread replaces records_.
  const std::string frozen_bytes = platform::read_file(file(FROZEN_FILE)).value_or("");
  const std::string lift_bytes = platform::read_file(file(LIFTS_FILE)).value_or("");
  const std::string digest = sha256_hex(as_bytes(frozen_bytes)) + sha256_hex(as_bytes(lift_bytes));
  {
    std::lock_guard<std::mutex> guard(guard_);
    if (records_ && records_->digest == digest) return records_;
  }
  auto parsed = std::make_shared<Records>();
  parsed->digest = digest;
  std::size_t at = 0;
  std::int64_t number = 0;
  while (at < frozen_bytes.size()) {
    std::size_t end = frozen_bytes.find('\n', at);
    if (end == std::string::npos) end = frozen_bytes.size();
    std::string_view line = std::string_view(frozen_bytes).substr(at, end - at);
    at = end + 1;
    // Blank lines are counted before they are skipped, so the number in a reason is the real line
    // number in the file.
    ++number;
    if (line.empty()) continue;
    auto value = read_or_none(line);
    bool record = false;
    // A whole record has exactly the two members and is spelled byte for byte as dumps writes it.
    // Anything else goes to the fallback below, where it still freezes something: a damaged line
    // must never unfreeze a namespace.
    if (value && value->is_object() && value->as_object().size() == 2) {
      const Json* ns = value->find("namespace");
      const Json* reason = value->find("reason");
      record = ns != nullptr && reason != nullptr && ns->is_string() &&
               log::is_namespace(std::string_view(ns->as_string())) && reason->is_string() && dumps(*value) == line;
      if (record) {
        parsed->counts[ns->as_string()] += 1;
        // emplace keeps the first reason for a namespace. Later freezes raise its count but leave
        // the reported reason as it was.
        parsed->reasons.emplace(ns->as_string(), reason->as_string());
      }
    }
    if (record) continue;
    bool begins = false;
    for (const std::string& ns : named_namespaces(line, begins)) {
      parsed->counts[ns] += 1;
      parsed->reasons.emplace(ns, "line " + std::to_string(number) + " of the freeze file is incomplete");
    }
    // When a line does not open with a readable namespace, nobody can tell whom it froze, so star
    // is set and frozen_reason then refuses every namespace. Names found further along the line
    // are still counted above.
    if (!begins && !parsed->star) {
      parsed->star = "line " + std::to_string(number) + " of the freeze file cannot be read";
    }
  }
  at = 0;
  while (at < lift_bytes.size()) {
    std::size_t end = lift_bytes.find('\n', at);
    if (end == std::string::npos) end = lift_bytes.size();
    std::string_view line = std::string_view(lift_bytes).substr(at, end - at);
    at = end + 1;
    if (auto lift = log::parse_lift(line)) {
      auto& by_count = parsed->lifts[lift->find("namespace")->as_string()];
      // Lifts are filed under the freeze count they answer, and the first one for a given count
      // stands. Lines that parse_lift does not accept are passed over, so a torn lift lifts
      // nothing.
      by_count.emplace(*lift->find("freezes")->as_int64(), *lift);
    }
  }
  std::lock_guard<std::mutex> guard(guard_);
  records_ = parsed;
  return records_;
}

// A lift counts only when its number equals the current count of freezes. After two freezes a lift
// for 1 does nothing and a lift for 2 frees the namespace; a third freeze makes the count 3 and
// the namespace is frozen again. An unreadable line in the freeze file is tested last and applies
// even to a lifted namespace.
std::optional<std::string> FilesBackend::frozen_reason(const Records& recs, std::string_view ns) const {
  auto count = recs.counts.find(ns);
  if (count != recs.counts.end()) {
    auto lifts = recs.lifts.find(ns);
    bool lifted = lifts != recs.lifts.end() && lifts->second.count(count->second) > 0;
    if (!lifted) return "it was frozen: " + recs.reasons.find(ns)->second;
  }
  if (recs.star) return "the freeze file cannot be read, so no namespace is vouched for: " + *recs.star;
  return std::nullopt;
}

// Lists the namespaces whose current count has no lift. The key "*" stands for all of them, when a
// line of the freeze file could not be tied to a namespace.
std::map<std::string, std::string, std::less<>> FilesBackend::frozen() {
  auto recs = records();
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& [ns, count] : recs->counts) {
    auto lifts = recs->lifts.find(ns);
    if (lifts == recs->lifts.end() || lifts->second.count(count) == 0) out.emplace(ns, recs->reasons.find(ns)->second);
  }
  if (recs->star) out.emplace("*", *recs->star);
  return out;
}

std::int64_t FilesBackend::freeze_count(std::string_view ns) {
  auto recs = records();
  auto it = recs->counts.find(ns);
  return it == recs->counts.end() ? 0 : it->second;
}

std::optional<Json> FilesBackend::lift_of(std::string_view ns) {
  auto recs = records();
  auto count = recs->counts.find(ns);
  if (count == recs->counts.end()) return std::nullopt;
  auto lifts = recs->lifts.find(ns);
  if (lifts == recs->lifts.end()) return std::nullopt;
  auto lift = lifts->second.find(count->second);
  if (lift == lifts->second.end()) return std::nullopt;
  return lift->second;
}

void FilesBackend::append_record(std::string_view name, std::string_view line) {
  const fs::path path = file(name);
  // The lock's name is the record file's name with its ending replaced, so "_x.lines" is guarded
  // by "_x.lock". It must be held from the look at the last byte to the append, or another writer
  // could change the tail in between.
  platform::FileLock hold(file(std::string(name.substr(0, name.rfind('.'))) + ".lock"), false);
  std::string bytes;
  auto size = platform::size_of(path);
  if (size && *size > 0) {
    auto tail = platform::read_at(path, *size - 1, 1);
    // A record torn by a crash keeps its own line; the new one starts on the next.
    if (tail && *tail != "\n") bytes.push_back('\n');
  }
  bytes.append(line);
  bytes.push_back('\n');
  platform::append_line(path, bytes);
}

// Memory is marked broken before the disk is touched, so this process refuses the namespace even
// if writing the record throws. A state that is already broken keeps its first reason and size.
void FilesBackend::freeze(std::string_view ns, std::string_view reason) {
  Entry& e = entry(ns);
  if (!e.held || !e.held->broken) {
    std::uint64_t size = e.held ? e.held->size : platform::size_of(log_path(ns)).value_or(0);
    log::LogState broken;
    broken.size = size;
    broken.broken = std::string(reason);
    e.held = std::move(broken);
  }
  auto recs = records();
  // A namespace that is already frozen gets no further line. Otherwise repeated calls would raise
  // the count and a lift prepared for the old count would no longer match.
  if (frozen_reason(*recs, ns)) return;
  append_record(FROZEN_FILE, dumps(Json(JsonObject{{"namespace", Json(ns)}, {"reason", Json(reason)}})));
}

// The held broken state is not cleared here; load drops it once the records show the lift. The
// namespace argument is not needed because records() takes the name from the lift itself.
void FilesBackend::add_lift(std::string_view, const Json& lift) { append_record(LIFTS_FILE, dumps(lift)); }

// Fork records.

std::vector<Json> FilesBackend::read_forks() {
  const std::string bytes = platform::read_file(file(FORKS_FILE)).value_or("");
  // Torn lines set aside earlier, by their offset.
  std::map<std::uint64_t, std::string> aside;
  const std::string torn = platform::read_file(file(FORKS_TORN_FILE)).value_or("");
  std::size_t at = 0;
  while (at < torn.size()) {
    std::size_t end = torn.find('\n', at);
    if (end == std::string::npos) end = torn.size();
    auto value = read_or_none(std::string_view(torn).substr(at, end - at));
    at = end + 1;
    if (!value || !value->is_object() || value->as_object().size() != 2) continue;
    const Json* offset = value->find("at");
    const Json* hex = value->find("bytes");
    if (offset == nullptr || hex == nullptr || !offset->is_integer() || !hex->is_string()) continue;
    auto raw = from_lower_hex(hex->as_string());
    auto place = offset->as_int64();
    if (!raw || !place || *place < 0) continue;
    aside.emplace(static_cast<std::uint64_t>(*place), std::string(raw->begin(), raw->end()));
  }
  std::vector<Json> out;
  at = 0;
  std::int64_t number = 0;
  while (true) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;  // a final line torn by a crash is not read
    ++number;
    std::string_view line = std::string_view(bytes).substr(at, end - at);
    if (auto record = log::parse_fork(line)) {
      out.push_back(*record);
    } else {
      // A line that is not a fork record is accepted only if the same bytes were set aside for the
      // same offset. If a 30-byte torn line starts at offset 100, the torn file must hold at 100
      // with those 30 bytes in hex; any other unreadable line stops the read.
      auto set = aside.find(at);
      if (set == aside.end() || set->second != line) {
        throw log::StorageError("forks", "line " + std::to_string(number) + " of _forks.lines is not a fork record");
      }
    }
    at = end + 1;
  }
  std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    const std::string& na = a.find("namespace")->as_string();
    const std::string& nb = b.find("namespace")->as_string();
    if (na != nb) return na < nb;
    return *a.find("n")->as_int64() < *b.find("n")->as_int64();
  });
  return out;
}

std::vector<Json> FilesBackend::forks() {
  platform::FileLock hold(file("_forks.lock"), true);
  return read_forks();
}

// Holds one record for each namespace and n: a second one is not written and gives false. The
// exclusive lock covers the search as well as the append, so two writers cannot both find the
// place free.
bool FilesBackend::add_fork(const Json& record) {
  if (!log::check_fork(record)) throw Refused("not a fork record");
  platform::FileLock hold(file("_forks.lock"), false);
  for (const Json& held : read_forks()) {
    if (held.find("namespace")->as_string() == record.find("namespace")->as_string() &&
        *held.find("n")->as_int64() == *record.find("n")->as_int64()) {
      return false;
    }
  }
  const fs::path path = file(FORKS_FILE);
  const std::string bytes = platform::read_file(path).value_or("");
  std::string line;
  if (!bytes.empty() && bytes.back() != '\n') {
    const std::size_t start = bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1;
    const std::string torn = bytes.substr(start);
    std::string aside;
    const std::string torn_bytes = platform::read_file(file(FORKS_TORN_FILE)).value_or("");
    if (!torn_bytes.empty() && torn_bytes.back() != '\n') aside.push_back('\n');
    aside += dumps(Json(JsonObject{{"at", static_cast<std::int64_t>(start)}, {"bytes", Json(to_hex(as_bytes(torn)))}}));
    aside.push_back('\n');
    // The torn bytes are set aside before the newline that ends their line is written. A crash
    // between the two steps leaves a final line without a newline, which read_forks ignores and
    // the next call handles again. In the opposite order, the crash would leave a finished
    // unreadable line that makes read_forks throw.
    platform::append_line(file(FORKS_TORN_FILE), aside);
    line.push_back('\n');
  }
  line += dumps(record);
  line.push_back('\n');
  platform::append_line(path, line);
  return true;
}

// Loading a namespace.

log::LogState& FilesBackend::hold_broken(std::string_view ns, Entry& e, std::string reason, std::uint64_t size) {
  log::LogState broken;
  broken.size = size;
  broken.broken = reason;
  // The state is stored before freeze is called, because freeze leaves an already broken state
  // alone; the size given here is therefore the one kept. Both freeze and the records it reads
  // take guard_, so the caller must not hold it.
  e.held = std::move(broken);
  freeze(ns, reason);
  return *e.held;
}

// Brings the held state into line with the disk, and returns a broken state instead of throwing
// one. The freeze records are consulted first, so a frozen namespace is refused without its log
// being read.
log::LogState& FilesBackend::load(std::string_view ns, Entry& e) {
  const fs::path path = log_path(ns);
  const std::uint64_t size = platform::size_of(path).value_or(0);
  auto recs = records();
  const auto count = recs->counts.find(ns);
  const auto reason = frozen_reason(*recs, ns);
  if (e.held && e.held->broken) {
    // A broken state also stays when the freeze file has no record of the namespace at all, as
    // happens if writing the record failed. Only a counted and lifted freeze lets the log be read
    // again.
    if (reason || count == recs->counts.end()) return *e.held;
    e.held.reset();  // every freeze lifted: read the log again
  }
  if (reason) {
    log::LogState broken;
    broken.size = size;
    broken.broken = *reason;
    e.held = std::move(broken);
    return *e.held;
  }
  // An unchanged size is backed by comparing the newest line, newline included, with the end of
  // the file, which avoids verifying the whole log on each call. An empty log has no line to
  // compare. A file that has grown falls through and is verified from its first line.
  if (e.held && e.held->size == size) {
    if (size == 0) return *e.held;
    const std::string& newest = e.held->last_line;
    auto tail = platform::read_at(path, size - newest.size(), newest.size());
    if (tail && *tail == newest) return *e.held;
    return hold_broken(ns, e, "the last row has changed since it was written", size);
  }
  if (e.held && e.held->size > size) return hold_broken(ns, e, "the log is shorter than when it was last read", size);
  if (size == 0) {
    e.held = log::LogState{};
    return *e.held;
  }
  const std::string bytes = platform::read_file(path).value_or("");
  if (bytes.size() != size) return hold_broken(ns, e, "the log changed while it was read", size);
  log::LogState check = log::verify_log(bytes, ns);
  // Set before the result is judged, so known() answers true from memory for a log that was read
  // and found broken. The flag is atomic because known() reads it without the namespace's lock.
  e.kept = true;
  if (check.broken) return hold_broken(ns, e, *check.broken, check.size);
  e.held = std::move(check);
  return *e.held;
}

// A state already held is used without looking at the disk, and load runs only when there is none.
// This is the throwing form of load: a broken state becomes log::Broken.
log::LogState& FilesBackend::loaded(std::string_view ns, Entry& e) {
  log::LogState& held = e.held ? *e.held : load(ns, e);
  if (held.broken) throw log::Broken(*held.broken);
  return held;
}

namespace {

// For a broken or empty log the owner and the newest-row fields keep their defaults, so callers
// must look at frozen first. With 3 rows next_seq is 4. The size goes into seen, which current()
// later compares with the file.
log::NamespaceState state_of(std::string_view ns, const log::LogState& check, std::int64_t freezes) {
  log::NamespaceState state;
  state.ns = std::string(ns);
  state.seen = Json(static_cast<std::int64_t>(check.size));
  state.freezes = freezes;
  if (check.broken) {
    state.frozen = true;
    state.frozen_reason = check.broken;
    return state;
  }
  if (check.rows.empty()) return state;
  const log::Row& first = check.rows.front();
  const log::Row& newest = check.rows.back();
  state.owner = std::string(first.owner());
  state.last_n = newest.n();
  state.last_at = std::string(newest.pin_time());
  state.last_chain = std::string(newest.chain());
  state.next_seq = static_cast<std::int64_t>(check.rows.size()) + 1;
  return state;
}

}  // namespace

std::optional<log::NamespaceState> FilesBackend::state(std::string_view ns, bool despite_freeze) {
  require_namespace(ns);
  const std::int64_t freezes = freeze_count(ns);
  if (despite_freeze) {
    // This path verifies the file afresh and stores nothing, so a frozen namespace can be examined
    // without changing its held state or adding a freeze record.
    return state_of(ns, log::verify_log(platform::read_file(log_path(ns)).value_or(""), ns), freezes);
  }
  return state_of(ns, load(ns, entry(ns)), freezes);
}

bool FilesBackend::current(std::string_view ns, const log::NamespaceState& state) {
  const auto seen = state.seen.as_int64();
  return seen && platform::size_of(log_path(ns)).value_or(0) == static_cast<std::uint64_t>(*seen);
}

// Despite the name, an empty result means no change was found and text is the reason for alarm.
// The whole file is hashed against the running digest, which catches edits to older rows that
// load's look at the newest line would not see. With nothing held, or a broken state, there is
// nothing to compare and the result is empty.
std::optional<std::string> FilesBackend::unchanged(std::string_view ns) {
  Entry& e = entry(ns);
  if (!e.held || e.held->broken) return std::nullopt;
  const std::string bytes = platform::read_file(log_path(ns)).value_or("");
  if (sha256_hex(as_bytes(bytes)) == e.held->digest.hexdigest()) return std::nullopt;
  log::LogState check = log::verify_log(bytes, ns);
  if (check.broken) return check.broken;
  return "the log has changed since it was verified, though its size did not";
}

void FilesBackend::forget(std::string_view ns) {
  Entry& e = entry(ns);
  // A broken state is kept, since dropping it would lose a freeze that exists only in memory.
  if (e.held && !e.held->broken) e.held.reset();
}

// Accepts only the row that continues the chain: after 2 rows it must have seq 3 and a prev equal
// to the second row's chain, and in an empty log seq 1 and ZERO_CHAIN. Returns the seq written.
std::int64_t FilesBackend::append(std::string_view ns, const Json& row) {
  require_namespace(ns);
  Entry& e = entry(ns);
  log::LogState& held = loaded(ns, e);
  const std::string prev = held.rows.empty() ? std::string(log::ZERO_CHAIN) : std::string(held.rows.back().chain());
  const Json* seq = row.find("seq");
  const Json* row_prev = row.find("prev");
  const std::int64_t next = static_cast<std::int64_t>(held.rows.size()) + 1;
  if (seq == nullptr || seq->as_int64() != next || !seq->is_integer() || row_prev == nullptr ||
      !row_prev->is_string() || row_prev->as_string() != prev) {
    throw Refused("the row is not the next row of this namespace's log");
  }
  std::string line = log::row_line(row);
  line.push_back('\n');
  try {
    platform::append_line(log_path(ns), line);
  } catch (...) {
    // After a failed write it is unknown how much reached the file, so the held state is dropped
    // and the next load judges the disk. The reference named held dangles from here on, hence the
    // immediate rethrow.
    e.held.reset();
    throw;
  }
  auto stored = log::Row::read(std::string_view(line).substr(0, line.size() - 1));
  if (!stored) {
    e.held.reset();
    throw std::logic_error("a row just written cannot be read back as a row");
  }
  // These fields must advance together. Each value in ends is the offset just past its row's
  // newline, which recheck uses to find rows on disk, and last_line keeps its newline because load
  // compares it with the file's tail. The move comes last since the steps above still use line.
  held.rows.push_back(std::move(*stored));
  e.kept = true;
  held.size += line.size();
  held.ends.push_back(held.size);
  held.digest.update(line);
  held.last_line = std::move(line);
  return next;
}

// Compares count held rows, from index first, with the same bytes on disk. For lines of 100, 120
// and 80 bytes, ends holds 100, 220 and 300; asking for the last two expects 200 bytes, and 300 -
// 200 places them at offset 100. It throws on a difference and leaves the held state as it is.
void FilesBackend::recheck(const log::LogState& held, std::size_t first, std::size_t count, std::string_view ns) {
  if (count == 0) return;
  std::string expected;
  for (std::size_t i = first; i < first + count; ++i) {
    expected += held.rows[i].line();
    expected.push_back('\n');
  }
  const std::uint64_t window_end = held.ends[first + count - 1];
  const bool to_newest = first + count == held.rows.size();
  const std::string misaligned = "the rows on disk do not line up with the rows verified";
  if (window_end < expected.size()) throw log::Broken(misaligned);
  const std::uint64_t place = window_end - expected.size();
  // When the window reaches the newest row, one byte more is requested. Getting it means the file
  // has grown past what is held, so the length test below refuses it, as it does a short read.
  auto read = platform::read_at(log_path(ns), place, expected.size() + (to_newest ? 1 : 0));
  if (!read || read->size() != expected.size()) throw log::Broken(misaligned);
  if (*read == expected) return;
  // Something differs: say which line and how.
  std::string prev = first == 0 ? std::string(log::ZERO_CHAIN) : std::string(held.rows[first - 1].chain());
  std::size_t at = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const std::string line_no = "line " + std::to_string(held.rows[i].seq());
    std::size_t end = read->find('\n', at);
    if (end == std::string::npos) throw log::Broken(misaligned);
    std::string_view line = std::string_view(*read).substr(at, end - at);
    at = end + 1;
    auto value = read_or_none(line);
    std::string canonical;
    // Writing the value back can throw too, and such a line is reported as invalid JSON like one
    // that did not parse.
    try {
      if (value) canonical = dumps(*value);
    } catch (const std::exception&) {
      value.reset();
    }
    if (!value) throw log::Broken(line_no + " of the log is not valid JSON");
    const bool shaped = value->is_object() && value->contains("seq") && value->contains("prev") &&
                        value->contains("chain") && value->contains("pin") && value->contains("received_at");
    if (canonical != line || !shaped) throw log::Broken(line_no + " of the log is not a canonical row");
    if (!value->find("prev")->is_string() || value->find("prev")->as_string() != prev) {
      throw log::Broken(line_no + " of the log does not follow the chain of the line before it");
    }
    if (!value->find("chain")->is_string() || value->find("chain")->as_string() != log::row_chain(*value)) {
      throw log::Broken(line_no + " of the log has a chain that does not match its contents");
    }
    // Reached when the line is a well-formed row that fits the chain, yet is not the row verified
    // earlier. The tests before it give the more exact reason when there is one.
    if (line != held.rows[i].line()) throw log::Broken(line_no + " of the log has changed since it was verified");
    prev = value->find("chain")->as_string();
  }
  throw log::Broken(misaligned);
}

std::vector<std::string> FilesBackend::rows(std::string_view ns, std::int64_t after_seq,
                                            std::optional<std::int64_t> limit) {
  require_namespace(ns);
  Entry& e = entry(ns);
  log::LogState& held = loaded(ns, e);
  const std::int64_t total = static_cast<std::int64_t>(held.rows.size());
  // The row with seq s is at index s - 1, so after_seq is itself the index of the first row
  // wanted. With 5 rows, after_seq 2 and limit 2 give seq 3 and 4. Negative values count as 0, and
  // an after_seq past the end gives an empty list.
  const std::int64_t from = std::clamp<std::int64_t>(after_seq, 0, total);
  std::int64_t count = total - from;
  if (limit) count = std::clamp<std::int64_t>(*limit, 0, count);
  recheck(held, static_cast<std::size_t>(from), static_cast<std::size_t>(count), ns);
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = from; i < from + count; ++i) lines.push_back(held.rows[static_cast<std::size_t>(i)].line());
  return lines;
}

std::optional<std::string> FilesBackend::last(std::string_view ns) {
  require_namespace(ns);
  log::LogState& now = load(ns, entry(ns));
  if (now.broken) throw log::Broken(*now.broken);
  if (now.rows.empty()) return std::nullopt;
  return without_lf(now.last_line);
}

std::vector<log::Row> FilesBackend::day_rows(std::string_view ns, std::string_view day) {
  require_namespace(ns);
  log::LogState& held = load(ns, entry(ns));
  if (held.broken) throw log::Broken(*held.broken);
  std::vector<log::Row> out;
  for (const log::Row& row : held.rows) {
    if (row.received_at().starts_with(day)) out.push_back(row);
  }
  return out;
}

// Answers from the held state when there is one. Otherwise it reads and checks just the first
// line, because the owner comes from the first row's pin, and it leaves the held state empty, so
// nothing here vouches for later rows.
std::optional<std::string> FilesBackend::owner(std::string_view ns) {
  require_namespace(ns);
  Entry& e = entry(ns);
  if (e.held) {
    if (e.held->broken) throw log::Broken(*e.held->broken);
    if (e.held->rows.empty()) return std::nullopt;
    return std::string(e.held->rows.front().owner());
  }
  auto recs = records();
  if (auto reason = frozen_reason(*recs, ns)) throw log::Broken(*reason);
  // The extra byte leaves room for the newline after a line of FIRST_LINE_CAP bytes. A longer
  // first line shows no newline in this window and is reported as incomplete.
  auto head = platform::read_at(log_path(ns), 0, FIRST_LINE_CAP + 1);
  if (!head || head->empty()) return std::nullopt;
  std::size_t end = head->find('\n');
  if (end == std::string::npos) throw log::Broken("the first line of the log is incomplete");
  std::string_view line = std::string_view(*head).substr(0, end);
  if (auto problem = log::check_line(line, 1, log::ZERO_CHAIN, log::Before{}, ns)) {
    throw log::Broken("line 1 of the log " + *problem);
  }
  return owner_key(*read_json(line).find("pin"));
}

std::vector<std::string> FilesBackend::namespaces() {
  std::vector<std::string> out;
  for (const std::string& name : platform::folder_names(dir_)) {
    // The size test rules out a file named just ".jsonl", whose stem would be empty. The stem must
    // also be a valid namespace, as the folder holds other files too.
    if (name.size() > 6 && name.ends_with(".jsonl")) {
      std::string stem = name.substr(0, name.size() - 6);
      if (log::is_namespace(std::string_view(stem))) out.push_back(std::move(stem));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string FilesBackend::log_bytes(std::string_view ns) {
  require_namespace(ns);
  return platform::read_file(log_path(ns)).value_or("");
}

// The witness statement.

std::optional<std::string> FilesBackend::read_statement() {
  const fs::path path = file(STATEMENT_FILE);
  if (!platform::anything_at(path)) return std::nullopt;
  if (!platform::is_plain_file(path)) throw log::StorageError("statement", "_statement.jsonl is not a plain file");
  // One byte over the cap is enough to detect an oversized file without reading all of it. Exactly
  // one newline, at the very end, proves there is a single complete line; it is removed before the
  // line is returned.
  auto bytes = platform::read_at(path, 0, STATEMENT_CAP + 1).value_or("");
  if (bytes.size() > STATEMENT_CAP || bytes.empty() || bytes.back() != '\n' ||
      std::count(bytes.begin(), bytes.end(), '\n') != 1) {
    throw log::StorageError("statement", "_statement.jsonl must hold exactly one line");
  }
  bytes.pop_back();
  return bytes;
}

bool FilesBackend::add_statement(std::string_view line) {
  try {
    platform::append_line(file(STATEMENT_FILE), std::string(line) + "\n", true);
    return true;
  } catch (const platform::FileExists&) {
    // A statement already in place stands, and the caller learns of it by false. Other failures
    // are passed on as exceptions.
    return false;
  }
}

// The fold chain.

std::string FilesBackend::fold_bytes() { return platform::read_file(file(FOLDS_FILE)).value_or(""); }

std::optional<Json> FilesBackend::last_fold() {
  const fs::path path = file(FOLDS_FILE);
  const std::uint64_t size = platform::size_of(path).value_or(0);
  if (size == 0) return std::nullopt;
  std::uint64_t window = FOLD_TAIL;
  for (;;) {
    // Reads a growing piece of the file's end until it holds the newline before the last line, or
    // the whole file. If the window began at 100 bytes and the last line had 150, the first pass
    // would find no earlier newline and the second would read 200. The search starts at size - 2
    // to skip the final newline.
    const std::uint64_t take = std::min<std::uint64_t>(window, size);
    const std::string tail = platform::read_at(path, size - take, take).value_or("");
    if (tail.empty() || tail.back() != '\n') throw Refused("the last line of the fold file is incomplete");
    const std::size_t before = tail.size() >= 2 ? tail.rfind('\n', tail.size() - 2) : std::string::npos;
    if (before != std::string::npos || take == size) {
      const std::size_t start = before == std::string::npos ? 0 : before + 1;
      return log::parse_fold_line(std::string_view(tail).substr(start, tail.size() - 1 - start));
    }
    window *= 2;
  }
}

void FilesBackend::append_fold(std::string_view line, std::uint64_t seen) {
  // The caller passes the file size it built the fold on. A different size now means the new line
  // might not follow the true last fold, so nothing is written.
  if (platform::size_of(file(FOLDS_FILE)).value_or(0) != seen)
    throw Refused("the fold file changed while it was locked");
  platform::append_line(file(FOLDS_FILE), std::string(line) + "\n");
}

// The checkpoint feed's record lists.

HoldPtr FilesBackend::feed_lock() { return std::make_unique<FileHold>(file(FEED_LOCK), false); }

// Returns the lines from index start onward, reading only what was added since the last call. With
// 5 lines cached, start 5 reads just the growth, while start 3 drops the cache and reads the list
// again. The guard is held during the file read, so the cache cannot change midway.
std::vector<std::string> FilesBackend::feed_lines(std::string_view kind, std::int64_t start) {
  if (std::find(FEED_KINDS.begin(), FEED_KINDS.end(), kind) == FEED_KINDS.end()) {
    throw Refused("not a feed record list");
  }
  const std::string name = feed_file(kind);
  const fs::path path = file(name);
  std::lock_guard<std::mutex> guard(guard_);
  Feed& feed = feeds_[std::string(kind)];
  const std::uint64_t size = platform::size_of(path).value_or(0);
  if (size < feed.offset) {
    throw log::Broken(name + " is shorter than it was when this process last read it");
  }
  if (start < feed.count) feed = Feed{};
  const std::string more = platform::read_at(path, feed.offset, size - feed.offset).value_or("");
  // An incomplete last line is refused before any of the new text is cached, so the offset always
  // rests just after a newline.
  if (!more.empty() && more.back() != '\n') throw log::Broken("the last line of " + name + " is incomplete");
  std::size_t at = 0;
  while (at < more.size()) {
    std::size_t end = more.find('\n', at);
    feed.lines.push_back(more.substr(at, end - at));
    at = end + 1;
  }
  feed.offset += more.size();
  feed.count = static_cast<std::int64_t>(feed.lines.size());
  std::vector<std::string> out;
  if (start < feed.count) out.assign(feed.lines.begin() + std::max<std::int64_t>(start, 0), feed.lines.end());
  // Only the lines from start are kept for the next call, which asks on from there.
  return out;
}

void FilesBackend::add_feed_line(std::string_view kind, std::int64_t index, std::string_view line) {
  const std::int64_t count = [&] {
    // Called to catch up with the file before counting. It takes and releases guard_ itself, which
    // is why the lock is taken only after it returns.
    feed_lines(kind, index);
    std::lock_guard<std::mutex> guard(guard_);
    return feeds_[std::string(kind)].count;
  }();
  // The index is where the writer expects its line to land, so it must equal the current count; a
  // line containing a newline would count as two. The count holds until the append only if the
  // caller keeps feed_lock() throughout.
  if (count != index || line.find('\n') != std::string_view::npos)
    throw log::Conflict("the list no longer holds the lines the writer counted");
  const std::string bytes = std::string(line) + "\n";
  platform::append_line(file(feed_file(kind)), bytes);
  std::lock_guard<std::mutex> guard(guard_);
  Feed& feed = feeds_[std::string(kind)];
  // The cache is advanced by exactly what was written, newline included, or the next feed_lines
  // would read this line a second time.
  feed.lines.emplace_back(line);
  feed.offset += bytes.size();
  feed.count += 1;
}

// Each call makes a separate backend with its own held states and mutexes; the folder is made only
// by prepare().
std::shared_ptr<Backend> backend_for(const std::filesystem::path& folder) {
  return std::make_shared<FilesBackend>(folder);
}

HoldPtr namespace_lock(Backend& backend, std::string_view ns) {
  require_namespace(ns);
  return backend.locked(ns);
}

std::optional<std::string> sealed_day(Backend& backend) {
  const std::optional<Json> fold = backend.last_fold();
  return log::sealed_day_of(fold ? &*fold : nullptr);
}

}  // namespace witness
