/*
 * Turns the ledger's rows and the kept pins into three sentences, and picks the usable pins out of
 * a folder. lines does the main work: it folds the note rows into a count of files still present,
 * words the last row's time, then measures the newest pin's row count against the total. It takes
 * pins.back() as the newest, so the oldest-first order that read_pins leaves is a precondition it
 * does not check. Times pass through store_time, and a malformed one changes the wording and
 * raises nothing.
 */
#include "mcp_door/seal_door/scope/scope_lines.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "seal/platform/file_io.h"

namespace door::scope {

namespace {

constexpr std::array<std::string_view, 5> NOTE_KINDS = {"write", "correction", "adopted", "synced", "removed"};

// The s is left off for exactly 1: 1 gives "1 row", 0 gives "0 rows".
std::string counted(std::int64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// Does no bounds check, so the caller must know that from + count lies within text; value holds a
// partial number when this returns false.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// "YYYY-MM-DDTHH:MM:SS.ffffffZ" naming a real moment: its first 19 characters with the T as a
// blank; none otherwise.
std::optional<std::string> store_time(std::string_view text) {
  // Comes first because the fixed positions below reach index 26.
  if (text.size() != 27) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != '.' ||
      text[26] != 'Z') {
    return std::nullopt;
  }
  int year, month, day, hour, minute, second, fraction;
  if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
      !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) || !digits(text, 17, 2, second) ||
      !digits(text, 20, 6, fraction)) {
    return std::nullopt;
  }
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return std::nullopt;
  // The month is already known to be 1 to 12, so the index holds. February 29 passes in 2024 (28 +
  // 1) and fails in 1900, which divides by 100 but not by 400.
  if (day > DAYS[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::string shown(text.substr(0, 19));
  shown[10] = ' ';
  return shown;
}

// The row's kind word when it is a note row with a text path; none otherwise.
std::optional<std::string_view> note_kind(const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  auto path = row.find("path");
  if (path == row.end() || !path->is_string()) return std::nullopt;
  // A row with no kind counts as a write; a kind that is present but not text, or not in
  // NOTE_KINDS, makes it no note row.
  std::string_view kind = "write";
  auto k = row.find("kind");
  if (k != row.end()) {
    if (!k->is_string()) return std::nullopt;
    kind = k->get_ref<const std::string&>();
  }
  if (std::find(NOTE_KINDS.begin(), NOTE_KINDS.end(), kind) == NOTE_KINDS.end()) return std::nullopt;
  return kind;
}

}  // namespace

std::string time_words(const nlohmann::json* ts) {
  if (ts == nullptr) return "a time that is not recorded";
  if (ts->is_string()) {
    if (auto shown = store_time(ts->get_ref<const std::string&>())) return *shown + " UTC";
  }
  return "a time that cannot be read";
}

std::array<std::string, 3> lines(const std::vector<nlohmann::json>& rows, const std::vector<Pin>& pins) {
  const auto total = static_cast<std::int64_t>(rows.size());
  std::string first;
  if (rows.empty()) {
    first = "Sealed in this record: nothing yet. The record has no rows.";
  } else {
    // Later rows overwrite earlier ones: write a, write b, removed a leaves a true and b false, so
    // 1 file is live. The keys are views into the rows' own strings, so rows must outlive the map.
    std::map<std::string_view, bool> removed;  // each path's newest note row is a removal
    for (const auto& row : rows) {
      if (auto kind = note_kind(row)) removed[row["path"].get_ref<const std::string&>()] = *kind == "removed";
    }
    std::int64_t live = 0;
    for (const auto& [path, gone] : removed) live += gone ? 0 : 1;
    const nlohmann::json& last = rows.back();
    const nlohmann::json* ts = nullptr;
    if (last.is_object()) {
      auto found = last.find("ts");
      if (found != last.end()) ts = &*found;
    }
    first = "Sealed in this record: " + counted(live, "file") + ", " + counted(total, "row") + "; the newest is row " +
            std::to_string(total - 1) + ", sealed " + time_words(ts) + ".";
  }
  std::string second = std::string(PIN) + ": none.";
  std::string third;
  if (pins.empty()) {
    third = rows.empty()
                ? "Rows since that pin: none to count. Nothing is sealed yet."
                : "Rows since that pin: there is no pin, so no pin has seen any of the " + counted(total, "row") + ".";
  } else {
    const Pin& newest = pins.back();
    nlohmann::json at = newest.at;
    // Rows count from 0, so a pin that saw 5 rows names row 4; read_pins drops a count of 0, which
    // would name row -1.
    second = std::string(PIN) + ": row " + std::to_string(newest.n - 1) + ", made " + time_words(&at) + ".";
    if (newest.n > total) {
      third = "Rows since that pin: the pin saw " + counted(newest.n, "row") + " and the record holds " +
              std::to_string(total) + ". Rows the pin saw are gone.";
    } else if (newest.n == total) {
      third = "Rows since that pin: none.";
    } else {
      third = "Rows since that pin: " + std::to_string(total - newest.n) + ". No pin has seen them.";
    }
  }
  return {first, second, third};
}

std::string text(const std::vector<nlohmann::json>& rows, const std::vector<Pin>& pins) {
  auto three = lines(rows, pins);
  return three[0] + "\n" + three[1] + "\n" + three[2];
}

std::string cannot_read_text() {
  return std::string(CANNOT_READ[0]) + "\n" + std::string(CANNOT_READ[1]) + "\n" + std::string(CANNOT_READ[2]);
}

bool is_pin_name(std::string_view name) {
  if (!name.starts_with("pin-") || !name.ends_with(".json")) return false;
  for (std::string_view ending : NOT_PINS) {
    if (name.ends_with(ending)) return false;
  }
  return true;
}

std::vector<Pin> read_pins(const std::filesystem::path& folder, const PinFileReader& reader) {
  std::error_code ec;
  std::vector<std::string> names = seal::folder_entry_names(folder, ec);
  // Without a pin name the reader is not called, so nothing it might raise reaches the caller.
  if (ec || std::none_of(names.begin(), names.end(), [](const std::string& n) { return is_pin_name(n); })) return {};
  std::vector<Pin> pins;
  for (PinFile& file : reader(folder)) {
    if (!is_pin_name(file.name) || !file.record || file.record->n <= 0) continue;
    Pin pin = std::move(*file.record);
    pin.name = std::move(file.name);
    pins.push_back(std::move(pin));
  }
  // Times in the store's fixed-width form sort as text in time order; equal times fall back to
  // rows seen, then name.
  std::stable_sort(pins.begin(), pins.end(), [](const Pin& a, const Pin& b) {
    return std::tie(a.at, a.n, a.name) < std::tie(b.at, b.n, b.name);
  });
  return pins;
}

}  // namespace door::scope
