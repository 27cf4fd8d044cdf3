#pragma once
// The three scope lines: what the seal covers, the newest pin kept on this computer outside
// the record, and how many rows came after it. One renderer for every place that shows them,
// so the same record and pins give the same bytes wherever they are read. It depends on its
// inputs alone: every time shown is the record's own, in UTC to the second, and no line holds
// an age.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace door::scope {

inline constexpr std::string_view PIN = "Newest pin kept on this computer, outside the record";
inline constexpr std::array<std::string_view, 2> NOT_PINS = {".head.json", ".complete.json"};
inline constexpr std::array<std::string_view, 3> CANNOT_READ = {
    "Sealed in this record: the record cannot be read right now.",
    "Newest pin kept on this computer, outside the record: not read.",
    "Rows since that pin: not counted.",
};

// A readable pin as the renderer takes it: its file name, when it was made (a store time) and
// how many rows it saw.
struct Pin {
  std::string name;
  std::string at;
  std::int64_t n = 0;
  bool operator==(const Pin&) const = default;
};

// One file of a pins folder as the seal's pin reader gives it: the record when it is a
// readable pin, none otherwise.
struct PinFile {
  std::string name;
  std::optional<Pin> record;
};

// The seal's pin reader over a folder: every .json file but complete files, each with its
// record or none.
using PinFileReader = std::function<std::vector<PinFile>(const std::filesystem::path& folder)>;

// rows: the ledger's rows in order, a line that is no row kept as a placeholder object that
// still counts; pins: oldest first.
std::array<std::string, 3> lines(const std::vector<nlohmann::json>& rows, const std::vector<Pin>& pins);
// The three lines joined by line feeds, with none at the end.
std::string text(const std::vector<nlohmann::json>& rows, const std::vector<Pin>& pins);
// CANNOT_READ joined the same way.
std::string cannot_read_text();

// Begins with "pin-", ends with ".json", and ends with neither of NOT_PINS.
bool is_pin_name(std::string_view name);

// The readable pins of a folder that name at least one row, oldest first (by when they were
// made, then rows seen, then name); none when the folder cannot be listed or holds no pin
// name. Never raises for the folder; a reader that raises is passed on.
std::vector<Pin> read_pins(const std::filesystem::path& folder, const PinFileReader& reader);

// The text for the store whose folder is root and whose pins lie in pins_dir; outside says
// pins_dir lies outside the store folder (a pins folder inside it holds no pin kept outside
// the record, and none is named). Reads the ledger with the seal library's row reader and the
// pins with its pin reader. Never raises: any failure gives CANNOT_READ joined by line feeds.
std::string of_store(const std::filesystem::path& root, const std::filesystem::path& pins_dir, bool outside = true);

// A store time ("%Y-%m-%dT%H:%M:%S.ffffffZ" naming a real moment) as "%Y-%m-%d %H:%M:%S UTC";
// "a time that cannot be read" for anything else, "a time that is not recorded" for none.
std::string time_words(const nlohmann::json* ts);

}  // namespace door::scope
