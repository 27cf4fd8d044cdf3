// The client version floor: the header's reader, the release keys, the replay of key
// retirements, the release statement, and the floor holder with its file of seqs taken.
#include "witness/lib/contract/client_floor.h"

#include <algorithm>

#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"

namespace witness::client_floor {

namespace fs = std::filesystem;

namespace {

// These two texts travel: read_statement passes them on as the reason for newest and
// floor.version, while read_header replaces them with its own wording.
constexpr const char* kNotText = "not a version";
constexpr const char* kNotVersion = "not a version of three whole numbers with dots between them";

// Plain ASCII comparison, so the result does not depend on the locale and a negative char is no
// problem, unlike with std::isdigit.
bool is_version_digit(char c) { return c >= '0' && c <= '9'; }

// Takes a pointer so that a missing member simply answers false. A true result means
// from_lower_hex has a value for this text, which parse_keys relies on when it dereferences the
// decoded keys.
bool is_lower_hex64(const Json* value) {
  return value != nullptr && value->is_string() && value->as_string().size() == 64 &&
         from_lower_hex(value->as_string()).has_value();
}

// 0, or 1 to 999999 without a leading zero.
std::optional<std::int64_t> version_part(std::string_view part) {
  // Six digits at most keeps the sum below far inside 64 bits. "0" and "120" pass; "", "07" and
  // "1000000" do not.
  if (part.empty() || part.size() > 6 || !std::all_of(part.begin(), part.end(), is_version_digit)) return std::nullopt;
  if (part.size() > 1 && part.front() == '0') return std::nullopt;
  std::int64_t n = 0;
  for (char c : part) n = n * 10 + (c - '0');
  return n;
}

// One to 32 characters of a-z, 0-9 and dash, not starting with a dash. The empty case has to leave
// first because front() needs a character.
bool is_client_name(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  auto ok = [](char c) { return (c >= 'a' && c <= 'z') || is_version_digit(c) || c == '-'; };
  return std::all_of(name.begin(), name.end(), ok) && name.front() != '-';
}

// The file-reading sentences every file here shares.
std::string read_file(const fs::path& path, const std::string& field) {
  try {
    return platform::read_regular(path, MAX_FILE_BYTES);
  } catch (const platform::FileFault& fault) {
    switch (fault.kind()) {
      case platform::FileFault::Kind::not_regular:
        throw FloorError(field, "is not a regular file");
      case platform::FileFault::Kind::too_large:
        throw FloorError(field, "the file is too large");
      default:
        throw FloorError(field, std::string("the file cannot be opened: ") + fault.what());
    }
  }
}

// Lets replay compare a member with a key id in one step, whether or not it is there or is text;
// the text is not checked for being hex.
std::string hex_text(const Json* value) { return value != nullptr && value->is_string() ? value->as_string() : ""; }

// as_int64 gives an optional, and one without a value equals no number, so an integer that does
// not fit is simply not the one wanted.
bool is_int(const Json* value, std::int64_t want) {
  return value != nullptr && value->is_integer() && value->as_int64() == want;
}

std::string floor_words(const std::optional<FloorRule>& floor, const char* between) {
  if (!floor) return "none";
  return floor->version.text() + " for " + floor->reason + between + floor->from;
}

}  // namespace

std::string Version::text() const { return std::to_string(x) + "." + std::to_string(y) + "." + std::to_string(z); }

Version parse_version(const Json& value) {
  if (!value.is_string()) throw Refused(kNotText);
  return parse_version(std::string_view(value.as_string()));
}

Version parse_version(std::string_view text) {
  auto first = text.find('.');
  auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos || text.find('.', second + 1) != std::string_view::npos) {
    throw Refused(kNotVersion);
  }
  auto x = version_part(text.substr(0, first));
  auto y = version_part(text.substr(first + 1, second - first - 1));
  auto z = version_part(text.substr(second + 1));
  if (!x || !y || !z) throw Refused(kNotVersion);
  return {*x, *y, *z};
}

// No header at all is not a fault here: it gives no version, and verdict decides what that means.
// Two headers are refused even when they say the same.
std::optional<Version> read_header(const std::vector<std::string>& values) {
  if (values.empty()) return std::nullopt;
  const std::string field(HEADER);
  if (values.size() > 1) throw FloorError(field, "the Client-Version header must be sent once");
  const std::string& value = values.front();
  const std::string form = "must be <name>/<X.Y.Z>, the client's name and version";
  // A name cannot contain a slash, so the first one ends it: "tool/1.2.3" splits at 4 into "tool"
  // and "1.2.3". A second slash would land in the version and be refused there.
  auto slash = value.find('/');
  if (slash == std::string::npos || !is_client_name(std::string_view(value).substr(0, slash))) {
    throw FloorError(field, form);
  }
  try {
    return parse_version(std::string_view(value).substr(slash + 1));
  } catch (const Refused&) {
    throw FloorError(field, form);
  }
}

ReleaseKeys read_keys(const fs::path& path) { return parse_keys(read_file(path, "release-keys")); }

ReleaseKeys parse_keys(std::string_view bytes) {
  Json parsed;
  try {
    parsed = contract::parse(bytes, "release-keys", MAX_FILE_BYTES);
  } catch (const Refused&) {
    throw FloorError("release-keys", "the release keys file is not JSON");
  }
  const Json* keys = parsed.find("keys");
  // The tests run left to right, so keys is known to be a list before its entries are looked at.
  const bool shape =
      parsed.is_object() && parsed.as_object().size() == 1 && keys != nullptr && keys->is_array() &&
      !keys->as_array().empty() && keys->as_array().size() <= 2 &&
      std::all_of(keys->as_array().begin(), keys->as_array().end(), [](const Json& k) { return is_lower_hex64(&k); });
  if (!shape) {
    throw FloorError("release-keys", "must be {\"keys\": [...]}: one or two public keys, 64 lower case hex each");
  }
  ReleaseKeys out;
  // Position gives the role: the first key is in use, the second is the spare.
  out.in_use = *from_lower_hex(keys->as_array()[0].as_string());
  if (keys->as_array().size() == 2) {
    out.spare = *from_lower_hex(keys->as_array()[1].as_string());
    // With equal keys the key in use could sign its own retirement, which replay exists to
    // prevent.
    if (*out.spare == out.in_use) throw FloorError("release-keys", "the spare must be another key than the key in use");
  }
  return out;
}

// Walks the chain from the keys on file, each retirement moving the spare into use. With A in use
// and B spare, a retirement of A signed by B and naming C leaves B in use, C spare and generation
// 1; the next must retire B and be signed by C. A list left out changes nothing, but an empty one
// is refused. The first fault ends the walk with FloorError.
Replayed replay(const Json* retirements, const ReleaseKeys& keys) {
  Replayed state{0, keys.in_use, keys.spare};
  if (retirements == nullptr) return state;
  if (!retirements->is_array() || retirements->as_array().empty() || retirements->as_array().size() > MAX_RETIREMENTS) {
    throw FloorError("retirements", "must be a list of one to 64 key retirements, oldest first, or left out");
  }
  // Holds both keys on file and each next key taken, so that a retired key cannot come back later
  // as a spare.
  std::vector<Bytes> seen{keys.in_use};
  if (keys.spare) seen.push_back(*keys.spare);
  std::size_t n = 0;
  for (const Json& retirement : retirements->as_array()) {
    const std::string at = "retirement " + std::to_string(++n);
    static constexpr std::array<std::string_view, 6> kMembers = {"kind", "v", "retires", "next", "key_id", "sig"};
    const bool six = retirement.is_object() && retirement.as_object().size() == kMembers.size() &&
                     std::all_of(kMembers.begin(), kMembers.end(), [&](auto m) { return retirement.contains(m); });
    if (!six) throw FloorError("retirements", at + " must be {kind, v, retires, next, key_id, sig}");
    const Json* kind = retirement.find("kind");
    if (!(kind->is_string() && kind->as_string() == "key_retirement") || !is_int(retirement.find("v"), 1)) {
      throw FloorError("retirements", at + " must be a key_retirement of v 1");
    }
    // Can only happen at the first retirement, when the keys file names one key: each retirement
    // taken leaves a new spare.
    if (!state.spare) throw FloorError("retirements", at + ": there is no spare key to sign it");
    if (hex_text(retirement.find("retires")) != key_id(state.in_use)) {
      throw FloorError("retirements", at + " does not retire the key in use at that point");
    }
    if (hex_text(retirement.find("key_id")) != key_id(*state.spare) || !contract::verify(retirement, *state.spare)) {
      throw FloorError("retirements", at + " is not signed by the spare key at that point; a retirement signed by the "
                                           "key in use is never taken");
    }
    const Json* next = retirement.find("next");
    std::optional<Bytes> next_key = is_lower_hex64(next) ? from_lower_hex(next->as_string()) : std::nullopt;
    if (!next_key || std::find(seen.begin(), seen.end(), *next_key) != seen.end()) {
      throw FloorError("retirements", at + " must name a next spare, 64 lower case hex, that no earlier key of the "
                                           "chain has been");
    }
    seen.push_back(*next_key);
    // in_use must take the old spare before spare is overwritten; the other way round both would
    // be the next key.
    state.in_use = *state.spare;
    state.spare = *next_key;
    state.generation += 1;
  }
  return state;
}

Statement read_statement(std::string_view bytes, const ReleaseKeys& keys) {
  Json obj;
  try {
    obj = contract::parse(bytes, "statement", MAX_FILE_BYTES);
  } catch (const Refused&) {
    throw FloorError("statement", "the release statement is not JSON");
  }
  if (!obj.is_object()) throw FloorError("statement", "the release statement is not a JSON object");
  const Json* signer = obj.find("key_id");
  if (signer == nullptr || !signer->is_string()) throw FloorError("key_id", "the statement names no release key");
  // Replayed before the statement's own signature is checked, because the retirements decide which
  // key must have signed it. Each one carries its own signature by the spare of its time, so
  // replay does not lean on the statement's.
  const Replayed keys_now = replay(obj.find("retirements"), keys);
  if (signer->as_string() != key_id(keys_now.in_use)) {
    throw FloorError("key_id",
                     "the statement is not signed by the release key in use; the spare only signs a retirement");
  }
  if (!contract::verify(obj, keys_now.in_use)) {
    throw FloorError("sig", "the statement's signature does not verify under its release key");
  }
  const Json* kind = obj.find("kind");
  if (kind == nullptr || !kind->is_string() || kind->as_string() != "release_statement") {
    throw FloorError("kind", "must be release_statement");
  }
  if (!is_int(obj.find("v"), 1)) throw FloorError("v", "must be the integer 1");
  const Json* seq = obj.find("seq");
  std::optional<std::int64_t> seq_value = seq != nullptr ? seq->as_int64() : std::nullopt;
  if (!seq_value || *seq_value < 1) throw FloorError("seq", "must be a whole number above zero");

  Statement out;
  out.generation = keys_now.generation;
  out.in_use = signer->as_string();
  out.seq = *seq_value;
  const Json* newest = obj.find("newest");
  try {
    out.newest = parse_version(newest != nullptr ? *newest : Json());
  } catch (const Refused& e) {
    throw FloorError("newest", e.what());
  }
  if (const Json* floor = obj.find("floor")) {
    const bool three = floor->is_object() && floor->as_object().size() == 3 && floor->contains("version") &&
                       floor->contains("reason") && floor->contains("from");
    if (!three) throw FloorError("floor", "must be {version, reason, from}, or left out for no floor");
    FloorRule rule;
    try {
      rule.version = parse_version(*floor->find("version"));
    } catch (const Refused& e) {
      throw FloorError("floor.version", e.what());
    }
    const Json* reason = floor->find("reason");
    if (!reason->is_string() || std::find(REASONS.begin(), REASONS.end(), reason->as_string()) == REASONS.end()) {
      throw FloorError("floor.reason", "must be security or hot_fix: the floor is never raised for anything else");
    }
    rule.reason = reason->as_string();
    const Json* from = floor->find("from");
    try {
      // A value that is not text goes to time_field for its refusal; text goes straight to
      // parse_time.
      if (!from->is_string()) contract::time_field(*floor, "from");
      rule.from_time = contract::parse_time(from->as_string());
    } catch (const contract::ContractError& e) {
      throw FloorError("floor.from", e.reason());
    } catch (const Refused& e) {
      throw FloorError("floor.from", e.what());
    }
    rule.from = from->as_string();
    // A higher floor would turn away even clients on the newest version. An equal one is allowed:
    // floor 2.1.0 with newest 2.1.0 passes.
    if (rule.version > out.newest) {
      throw FloorError(
          "floor", "the floor " + rule.version.text() + " is above the newest published version " + out.newest.text());
    }
    out.floor = rule;
  }
  // Kept so that refresh can tell a changed statement from the same one under an equal seq.
  out.canonical_bytes = contract::canonical(obj);
  return out;
}

// Order matters: refresh needs the keys and the highest seq taken, so both are loaded first. Any
// fault throws, so a Floor that exists holds a statement; verdict, status and current dereference
// current_ on that ground.
Floor::Floor(fs::path statement_file, fs::path keys_file, NoteFn note, std::optional<fs::path> seq_file)
    : statement_file_(std::move(statement_file)),
      keys_file_(std::move(keys_file)),
      note_(std::move(note)),
      seq_file_(std::move(seq_file)) {
  keys_ = read_keys(keys_file_);
  if (seq_file_) {
    std::string text;
    try {
      text = platform::read_regular(*seq_file_, MAX_FILE_BYTES);
    } catch (const platform::FileFault& fault) {
      // A file that is missing just means nothing was recorded yet: text stays empty and the loop
      // below does not run. Other faults stop the start, since the seqs already taken would be
      // unknown.
      if (fault.kind() != platform::FileFault::Kind::missing) {
        throw FloorError("release-seq",
                         std::string("the file of statement seqs taken cannot be read: ") + fault.what());
      }
    }
    const char* bad = "the file of statement seqs taken holds a line that is not <generation> <seq>";
    std::size_t from = 0;
    while (from < text.size()) {
      auto end = text.find('\n', from);
      // The last line may lack its newline; it is then read up to the end of the text.
      std::string_view line = std::string_view(text).substr(from, end == std::string::npos ? end : end - from);
      from = end == std::string::npos ? text.size() : end + 1;
      std::vector<std::int64_t> words;
      std::size_t at = 0;
      while (at < line.size()) {
        if (line[at] == ' ') {
          ++at;
          continue;
        }
        std::size_t stop = line.find(' ', at);
        std::string_view word = line.substr(at, stop == std::string_view::npos ? stop : stop - at);
        at = stop == std::string_view::npos ? line.size() : stop;
        // Eighteen digits at most always fit in a signed 64-bit integer, so the sum below cannot
        // overflow.
        if (word.empty() || word.size() > 18 || !std::all_of(word.begin(), word.end(), is_version_digit)) {
          throw FloorError("release-seq", bad);
        }
        std::int64_t n = 0;
        for (char c : word) n = n * 10 + (c - '0');
        words.push_back(n);
      }
      if (words.size() > 2) throw FloorError("release-seq", bad);
      if (words.empty()) continue;
      // A line of one word is a seq of generation 0: "7" reads as 0 and 7, "2 7" as generation 2
      // and seq 7. Blank lines were skipped above.
      Pair pair = words.size() == 1 ? Pair{0, words[0]} : Pair{words[0], words[1]};
      // The highest pair counts, not the last, so the order of the lines does not matter.
      seq_file_highest_ = std::max(seq_file_highest_, pair);
    }
  }
  std::lock_guard guard(lock_);
  refresh(true);
}

// Called with lock_ held, through take and refresh, so a NoteFn must not call verdict, status or
// current on the same Floor.
void Floor::note(const std::string& line) const {
  if (note_) note_(line);
}

void Floor::take(const Statement& statement) {
  const std::int64_t before = current_ ? current_->generation : seq_file_highest_.generation;
  if (statement.generation > before) {
    note("client floor: the release key in use was retired; " + std::to_string(statement.generation) +
         " retirement(s) taken");
  }
  // A file rewritten with the same floor, seq and generation is taken without a new line.
  if (!current_ || current_->floor != statement.floor || current_->seq != statement.seq ||
      current_->generation != statement.generation) {
    std::string line =
        "client floor: " + floor_words(statement.floor, ", from ") + ", statement seq " + std::to_string(statement.seq);
    if (statement.generation > 0) line += ", generation " + std::to_string(statement.generation);
    note(line);
  }
  current_ = statement;
  // After a statement is taken, a later refusal over the same field is news again and gets its own
  // line.
  last_noted_field_.reset();
}

// Expects lock_ to be held. Reads the statement file if it changed and either takes the new
// statement or, after the start, keeps the old one and notes why.
void Floor::refresh(bool at_start) {
  // Taken before the file is read: if the file is replaced in between, the identity kept is the
  // older one, and the next call sees a difference and reads again.
  const auto identity = platform::identity_of(statement_file_);
  if (!at_start && identity && seen_ && *identity == *seen_) return;
  try {
    try {
      const Statement statement = read_statement(read_file(statement_file_, "release-statement"), keys_);
      // The mark to beat is the higher of what the seq file recorded and what is held in memory,
      // so it also works without a seq file.
      Pair held = seq_file_highest_;
      if (current_) held = std::max(held, Pair{current_->generation, current_->seq});
      const Pair got{statement.generation, statement.seq};
      if (got.generation < held.generation) {
        throw FloorError("retirements", "the statement carries " + std::to_string(got.generation) +
                                            " retirements, fewer than the " + std::to_string(held.generation) +
                                            " this witness has taken; a retired key's statements are never taken "
                                            "again");
      }
      // Seqs are compared only within one generation. With generation 0 and seq 9 held, generation
      // 1 and seq 1 is taken, but generation 0 and seq 8 is refused.
      if (got.generation == held.generation) {
        if (got.seq < held.seq) {
          throw FloorError("seq", "the statement's seq " + std::to_string(got.seq) + " is below the " +
                                      std::to_string(held.seq) + " this witness has taken");
        }
        if (current_ && got == Pair{current_->generation, current_->seq} &&
            statement.canonical_bytes != current_->canonical_bytes) {
          throw FloorError("seq", "the statement says another thing under the seq this witness holds");
        }
      }
      // Recorded before it is taken: if the write fails, the statement is refused and the old one
      // stays. After a restart the record still bars older statements. The comparison keeps a pair
      // already recorded from being appended again.
      if (seq_file_ && got > seq_file_highest_) {
        try {
          platform::append_synced(*seq_file_, std::to_string(got.generation) + " " + std::to_string(got.seq) + "\n");
        } catch (const platform::FileFault& fault) {
          throw FloorError("release-seq",
                           std::string("the file of statement seqs taken cannot be written: ") + fault.what());
        }
        seq_file_highest_ = got;
      }
      take(statement);
      seen_ = identity;
    } catch (const FloorError&) {
      throw;
    } catch (const std::exception&) {
      // Turns any other standard exception into a FloorError, so the handler below can keep the
      // old floor for it too.
      throw FloorError("statement", "the release statement cannot be read");
    }
  } catch (const FloorError& refusal) {
    // At the start there is no earlier statement to fall back on, so the refusal goes to the
    // caller of the constructor.
    if (at_start) throw;
    // A file that is there is not read again until it changes; a missing one is looked
    // for at every verdict.
    if (identity) seen_ = identity;
    // Noted once per field in a row, so a bad file does not produce a line at each verdict.
    if (last_noted_field_ != refusal.field()) {
      note("client floor: a new release statement was refused, field " + refusal.field() + "; the floor is unchanged");
      last_noted_field_ = refusal.field();
    }
  }
}

// No value means the pin may go ahead. The rule is copied under the lock and judged after its
// release.
std::optional<PinRefusal> Floor::verdict(const std::vector<std::string>& values, std::chrono::sys_seconds now) {
  std::optional<FloorRule> rule;
  {
    std::lock_guard guard(lock_);
    refresh(false);
    rule = current_->floor;
  }
  // Without a floor in force the header is not read at all, so even a malformed one passes. The
  // moment from_time itself already counts as in force.
  if (!rule || now < rule->from_time) return std::nullopt;
  std::optional<Version> version;
  try {
    version = read_header(values);
  } catch (const FloorError& e) {
    return PinRefusal{400, e.field(), e.reason()};
  }
  const PinRefusal too_old{426, std::string(HEADER), std::string(TOO_OLD)};
  // A client that sends no version is refused only when the floor lies above FIRST_VERSIONED; a
  // floor equal to it lets the client through.
  if (!version) return rule->version > FIRST_VERSIONED ? std::optional(too_old) : std::nullopt;
  // The floor itself is good enough: with a floor of 1.4.0, 1.4.0 passes and 1.3.9 gets 426.
  if (*version < rule->version) return too_old;
  return std::nullopt;
}

// A floor that is announced but not yet in force is reported too, with the second member false
// until its time comes.
std::optional<FloorStatus> Floor::status(std::chrono::sys_seconds now) {
  std::lock_guard guard(lock_);
  refresh(false);
  if (!current_->floor) return std::nullopt;
  const FloorRule& rule = *current_->floor;
  return FloorStatus{rule.from,     now >= rule.from_time, rule.reason,
                     current_->seq, rule.version.text(),   current_->generation};
}

// Returns a copy made under the lock, so a later refresh does not change what the caller holds.
Statement Floor::current() {
  std::lock_guard guard(lock_);
  refresh(false);
  return *current_;
}

// Signed by the spare, not by the key being retired, as replay demands. contract::sign supplies
// the key_id and sig that bring the four members here to replay's six.
Json make_retirement(const PrivateKey& spare, ByteView retired_public, ByteView next_public) {
  Json retirement = JsonObject{
      {"kind", "key_retirement"}, {"next", to_hex(next_public)}, {"retires", key_id(retired_public)}, {"v", 1}};
  return contract::sign(spare, retirement);
}

Json make_statement(const PrivateKey& in_use, std::int64_t seq, const Version& newest,
                    const std::optional<MakeFloor>& floor, const JsonArray& retirements, const JsonObject& further) {
  // The further members go in first, so kind, v, seq and newest overwrite any of the same name;
  // floor and retirements do so only when they are given.
  Json statement = JsonObject(further);
  statement["kind"] = "release_statement";
  statement["v"] = 1;
  statement["seq"] = seq;
  statement["newest"] = newest.text();
  if (floor) {
    statement["floor"] =
        JsonObject{{"from", Json(floor->from)}, {"reason", Json(floor->reason)}, {"version", floor->version.text()}};
  }
  // An empty list is left out because replay refuses one.
  if (!retirements.empty()) statement["retirements"] = retirements;
  return contract::sign(in_use, statement);
}

}  // namespace witness::client_floor
