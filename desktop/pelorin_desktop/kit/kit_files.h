#pragma once
// The agent's live files as the kit sees them: which files of the folder are covered, whether
// one can be covered, reading it without following a link, the door's link check and the
// whole-file write.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop::kit {

struct KitConfig;

// One read of a live file: nothing there, a file that cannot be covered (why), or its bytes.
struct ReadOutcome {
  bool missing = false;
  std::optional<std::string> problem{};
};
// Reads the plain file at path, never through a link, into bytes: a link or anything but a
// plain file "is not a plain file", more than 5242880 bytes "is larger than 5242880 bytes",
// a failure "cannot be read: <reason>".
ReadOutcome read_plain(const std::filesystem::path& path, std::string& bytes);
// Whether something (a dangling link too) is at path.
bool something_at(const std::filesystem::path& path);

// Every file under dir, relative to folder with "/" separators: hidden names left out, a
// folder link not entered, a file link listed.
std::vector<std::string> walk(const std::filesystem::path& folder, const std::filesystem::path& dir);
// Every file under folder, hidden names included, folder links followed with each real folder
// entered once, only the top-level .pelorin left out.
std::vector<std::string> walk_all(const std::filesystem::path& folder);

// The live memory files the adapter covers, sorted.
std::vector<std::string> memory_rels(const std::filesystem::path& folder, const KitConfig& config);

// The bytes of each coverable file by clean path, and the files left out with why.
struct Collected {
  std::map<std::string, std::string> files{};
  std::vector<std::pair<std::string, std::string>> skipped{};
};
Collected collect(const std::filesystem::path& folder, const std::vector<std::string>& rels);

// Why the door must not write at rel under folder, or none.
std::optional<std::string> link_problem(const std::filesystem::path& folder, const std::string& rel);

// Writes the file whole through "<name>.pelorin-writing" beside it, making its folders.
void put_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace desktop::kit
