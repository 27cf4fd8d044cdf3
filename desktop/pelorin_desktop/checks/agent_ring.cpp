/*
 * Keeps a fixed-size log of agent checks in one file of equal slots, where a new row takes the
 * next slot of its part and in time overwrites the oldest. A write reads the whole file to find
 * the highest number and the newest slot, then writes one padded JSON row under a lock held in a
 * separate file. A read takes no lock and sorts by number, since slot order is not age order. Both
 * sides use the same slot parser, so a slot it refuses is empty to both. Failures end at the two
 * noexcept entry points as false or an empty list.
 */
#include "desktop/pelorin_desktop/checks/agent_ring.h"

#include <algorithm>
#include <thread>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/platform/new_file.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/file_io.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

bool known(std::string_view word, const auto& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

constexpr std::array<std::string_view, 3> RESULTS{RING_OK, RING_BLOCKED, RING_CANNOT};

bool kept_hook(std::string_view hook) { return known(hook, KEPT); }

// Whether inner is outer or lies inside it once links are followed; a failure to tell counts
// as inside.
bool is_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return true;
  const fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return true;
  // Compares whole path components, so /a/engine-state does not count as inside /a/engine, as a
  // plain text prefix test would have it.
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// The open file, when it is a plain file with exactly one name; closed otherwise.
seal::UniqueFd own_plain(seal::UniqueFd fd) {
  if (!fd) return fd;
  std::error_code ec;
  const EntryLook look = look_open(fd.get(), ec);
  // A second hard link would mean that a write here also changes a file known by another name.
  // Returning an empty handle closes the file, since fd owns it.
  if (ec || look.kind != EntryLook::Kind::plain || look.links != 1) return {};
  return fd;
}

// At most the ring's bytes from the file's start.
bool read_start(int fd, std::string& into) {
  into.assign(RING_BYTES, '\0');
  std::size_t got = 0;
  // One read may give fewer bytes than asked, so the loop runs until the buffer is full or a read
  // gives nothing. A new, empty file therefore yields an empty string and success, not a failure.
  while (got < RING_BYTES) {
    const seal::IoResult r =
        seal::read_some_at(fd, into.data() + got, RING_BYTES - got, static_cast<std::int64_t>(got));
    if (r.error != 0) return false;
    if (r.bytes == 0) break;
    got += r.bytes;
  }
  into.resize(got);
  return true;
}

// The ring's lock, had within the wait, or an empty handle: the row is written either way.
seal::UniqueFd lock_within(const fs::path& path) {
  std::error_code ec;
  seal::UniqueFd fd = own_plain(open_or_make(path, ec, 0600));
  if (!fd) return {};
  const auto until = std::chrono::steady_clock::now() + RING_LOCK_WAIT;
  for (;;) {
    // The lock is tried before the clock is looked at, so at least one try is made. Only
    // EWOULDBLOCK, another holder, is worth waiting for; other errors give up at once.
    const int e = seal::lock_now(fd.get());
    if (e == 0) return fd;
    if (e != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool write_row(Engine& engine, std::string_view hook, std::string_view result, std::optional<std::int64_t> rule,
               TimePoint now) {
  std::error_code ec;
  // The engine folder must exist before anything is made beside it, so a wrong root leaves no
  // stray state folder behind.
  const auto folder = look_following(engine.root(), ec);
  if (ec || !folder || folder->kind != EntryLook::Kind::folder) return false;
  const fs::path state = state_folder(engine);
  // The state folder is named as a sibling of the root, but a link on the way could still lead
  // back inside it. This must be settled before make_private_dir creates anything.
  if (is_inside(state, engine.root())) return false;
  const auto there = look_at(state, ec);
  if (ec || (there && there->kind == EntryLook::Kind::link)) return false;
  make_private_dir(state);

  // Held until the function returns, so that reading the rows, choosing the number and slot, and
  // writing belong to one writer. The handle is not tested: an empty one means going on without
  // the lock.
  const seal::UniqueFd lock = lock_within(state / RING_LOCK_FILE);
  seal::UniqueFd fd = own_plain(open_or_make(state / RING_FILE, ec, 0600));
  if (!fd) return false;
  std::string bytes;
  if (!read_start(fd.get(), bytes)) return false;
  const auto rows = parse_ring(bytes);

  std::int64_t highest = 0;
  // Numbers run through both parts of the ring together, which lets a reader merge them into one
  // order. An empty ring starts at 1.
  for (const auto& [slot, row] : rows) highest = std::max(highest, row.n);
  const std::int64_t n = highest + 1;
  const bool kept = kept_hook(hook);
  const std::size_t first = kept ? 0 : RING_WAKES;
  const std::size_t last = kept ? RING_WAKES - 1 : RING_SLOTS - 1;
  std::optional<std::pair<std::int64_t, std::size_t>> newest;  // (n, slot) of the part's newest row
  for (const auto& [slot, row] : rows) {
    if (slot < first || slot > last) continue;
    if (!newest || row.n > newest->first) newest = std::make_pair(row.n, slot);
  }
  // The part's newest row is found by number, not by time, so a changed clock does not disturb the
  // rotation. A start whose part was last written at slot 7 wraps to slot 0; a check after slot 8
  // goes to 9, and after slot 63 back to 8.
  const std::size_t place = !newest ? first : (newest->second == last ? first : newest->second + 1);

  nlohmann::json value{
      {"n", n}, {"at", utc_seconds_text(now)}, {"hook", std::string(hook)}, {"result", std::string(result)}};
  // A rule number out of range is left out and the row is still written without it.
  if (rule && *rule >= 1 && *rule <= RING_RULE_MAX) value["rule"] = *rule;
  std::string text = dump_json(value, COMPACT_SORTED);
  // The text may hold at most 255 bytes, leaving one for the line feed: 100 bytes of JSON get 155
  // spaces, then the line feed, making 256. A number above RING_N_MAX is not written because
  // parse_slot would refuse it.
  if (n > RING_N_MAX || text.size() >= RING_ROW) return false;
  text.resize(RING_ROW - 1, ' ');
  text += '\n';

  std::int64_t size = 0;
  if (seal::size_of_open_file(fd.get(), size) != 0) return false;
  // Brings a new file up to 16,384 bytes and cuts a longer one, so each slot's offset lies within
  // the file. Slots not yet written do not end in a line feed and so parse as empty.
  if (size != static_cast<std::int64_t>(RING_BYTES) &&
      seal::truncate_file(fd.get(), static_cast<std::int64_t>(RING_BYTES)) != 0) {
    return false;
  }
  if (seal::seek_file(fd.get(), static_cast<std::int64_t>(place * RING_ROW)) != 0) return false;
  // One write at the slot's own offset: a reader never finds a slot half of two writes.
  const seal::IoResult wrote = seal::write_every_byte(fd.get(), text.data(), text.size());
  return wrote.error == 0 && wrote.bytes == text.size();
}

}  // namespace

fs::path state_folder(Engine& engine) { return engine.root().parent_path() / state_folder_name(); }

fs::path ring_path(Engine& engine) { return state_folder(engine) / RING_FILE; }

std::optional<RingRow> parse_slot(std::string_view slot) {
  if (slot.size() != RING_ROW || slot.back() != '\n') return std::nullopt;
  try {
    const nlohmann::json value = strict_json(slot.substr(0, RING_ROW - 1));
    if (!value.is_object()) return std::nullopt;
    RingRow row;
    const auto n = value.find("n");
    if (n == value.end() || !n->is_number_integer()) return std::nullopt;
    // A value too large for a signed 64-bit integer is held as unsigned and would wrap when
    // converted, so the upper bound is tested before the conversion below.
    if (n->is_number_unsigned()) {
      if (n->get<std::uint64_t>() > static_cast<std::uint64_t>(RING_N_MAX)) return std::nullopt;
    }
    row.n = n->get<std::int64_t>();
    if (row.n < 1 || row.n > RING_N_MAX) return std::nullopt;
    const auto at = value.find("at");
    if (at == value.end() || !at->is_string()) return std::nullopt;
    const std::string& at_text = at->get_ref<const std::string&>();
    const auto moment = parse_utc_seconds(at_text);
    if (!moment) return std::nullopt;
    // The form was checked above: the first four bytes are digits.
    const int year =
        (at_text[0] - '0') * 1000 + (at_text[1] - '0') * 100 + (at_text[2] - '0') * 10 + (at_text[3] - '0');
    if (year < 2020 || year > 2200) return std::nullopt;
    row.at = *moment;
    const auto hook = value.find("hook");
    if (hook == value.end() || !hook->is_string() || !known(hook->get_ref<const std::string&>(), HOOKS)) {
      return std::nullopt;
    }
    row.hook = hook->get<std::string>();
    const auto result = value.find("result");
    if (result == value.end() || !result->is_string() || !known(result->get_ref<const std::string&>(), RESULTS)) {
      return std::nullopt;
    }
    row.result = result->get<std::string>();
    const auto rule = value.find("rule");
    // Unlike the fields above, a missing or unfit rule does not void the row; it is read as a row
    // without a rule. The comparison follows the stored sign so that a large unsigned value cannot
    // wrap into range.
    if (rule != value.end() && rule->is_number_integer()) {
      const bool fits = rule->is_number_unsigned() ? rule->get<std::uint64_t>() <= RING_RULE_MAX
                                                   : rule->get<std::int64_t>() <= RING_RULE_MAX;
      if (fits && rule->get<std::int64_t>() >= 1) row.rule = rule->get<std::int64_t>();
    }
    return row;
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

std::vector<std::pair<std::size_t, RingRow>> parse_ring(std::string_view bytes) {
  std::vector<std::pair<std::size_t, RingRow>> rows;
  // Only whole slots are looked at: 600 bytes give slots 0 and 1, as slot 2 would need 768.
  // Refused slots are skipped, so the slot numbers returned may have gaps.
  for (std::size_t slot = 0; slot < RING_SLOTS && (slot + 1) * RING_ROW <= bytes.size(); ++slot) {
    if (auto row = parse_slot(bytes.substr(slot * RING_ROW, RING_ROW))) rows.emplace_back(slot, std::move(*row));
  }
  return rows;
}

bool record(Engine* engine, std::string_view hook, std::string_view result, std::optional<std::int64_t> rule,
            std::optional<TimePoint> now) noexcept {
  try {
    // Unknown words are turned away before any file is touched, because parse_slot would refuse
    // the row on reading.
    if (engine == nullptr || !known(hook, HOOKS) || !known(result, RESULTS)) return false;
    return write_row(*engine, hook, result, rule, now ? *now : system_clock().now());
  } catch (...) {
    // A hook's note of itself never stops the hook, whatever failed: the ring only counts.
    return false;
  }
}

std::vector<RingRow> read_ring(Engine* engine, std::optional<TimePoint> now) noexcept {
  try {
    if (engine == nullptr) return {};
    std::error_code ec;
    const seal::UniqueFd fd = own_plain(open_to_read(ring_path(*engine), ec));
    if (!fd) return {};
    std::string bytes;
    if (!read_start(fd.get(), bytes)) return {};
    std::vector<RingRow> rows;
    for (auto& [slot, row] : parse_ring(bytes)) {
      // With now at 12:00, a row dated 12:05 is kept and one dated 12:06 is left out. Without now,
      // no row is dropped for its date.
      if (now && row.at > *now + RING_AHEAD) continue;
      rows.push_back(std::move(row));
    }
    // Slot order would put the kept hooks in slots 0 to 7 first whatever their age, and each part
    // wraps on its own, so only the number gives the true order.
    std::stable_sort(rows.begin(), rows.end(), [](const RingRow& a, const RingRow& b) { return a.n < b.n; });
    return rows;
  } catch (...) {
    // Read by the light and the window, which show no ring rather than stop.
    return {};
  }
}

}  // namespace desktop
