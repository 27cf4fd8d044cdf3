/*
 * Reads, builds and writes the JSON list of the app's files. Reading parses strictly, then checks
 * the format number and each entry's path, size and digest, and refuses the whole list at the
 * first fault. Building looks at and hashes each file on disk, and writing lays the result out as
 * text with sorted keys. Both directions share LIST_NAME and FORMAT, so a change to the layout of
 * an entry has to be made in build and read_list together.
 */
#include "desktop/pelorin_desktop/install_check/file_list.h"

#include <algorithm>
#include <set>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/install_check/file_hash.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "seal/platform/whole_file.h"

namespace desktop::own_files {
namespace {

const std::string LIST_NAME(MANIFEST);

// Keys sorted, one blank of indent, "," between members and ": " after a key: the layout of
// python's json.dumps(sort_keys=True, indent=1).
constexpr JsonLayout LIST_LAYOUT{.sort_keys = true, .indent = 1, .item_separator = ","};

// A path that stays inside the program folder: relative, forward slashes only, no ".." part,
// and not the list itself.
bool inside_path(const std::string& path) {
  if (path.empty() || path == LIST_NAME) return false;
  if (path.find('\\') != std::string::npos) return false;
  if (path.front() == '/') return false;
  // A drive ("C:") makes a path absolute on Windows.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return false;
  // Compares whole parts between slashes, so "a/../b" is refused while "a/..b" passes.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    if (path.substr(start, end == std::string::npos ? std::string::npos : end - start) == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Capital hex digits are refused because verify compares this text directly with what sha256()
// returns, which is lower case.
bool is_digest(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A whole number, 0 or more, that a file's size can be (booleans are not numbers).
bool whole_size(const nlohmann::json& value) {
  // Sizes are kept as signed 64-bit, so an unsigned value above INT64_MAX is refused here before
  // it could turn negative in the conversion.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
  return value.is_number_integer() && value.get<std::int64_t>() >= 0;
}

}  // namespace

std::vector<ListedFile> read_list(std::string_view bytes) {
  const std::string unreadable = LIST_NAME + " is not a list of the app's files this app can read";
  nlohmann::json list;
  try {
    // The parser's own error is replaced by one sentence that names the list, so the caller gets
    // the same wording for any text that is not valid JSON.
    list = strict_json(bytes);
  } catch (const Error&) {
    refuse(unreadable);
  }
  if (!list.is_object()) refuse(unreadable);
  const auto format = list.find("format");
  const auto files = list.find("files");
  // The type is tested as well as the value, because the JSON library compares 1.0 and 1 as equal.
  if (format == list.end() || !format->is_number_integer() || *format != FORMAT) refuse(unreadable);
  if (files == list.end() || !files->is_array()) refuse(unreadable);
  std::vector<ListedFile> listed;
  std::set<std::string, std::less<>> seen;
  for (const nlohmann::json& entry : *files) {
    if (!entry.is_object()) refuse(LIST_NAME + " holds an entry that is not a file");
    const auto path = entry.find("path");
    if (path == entry.end() || !path->is_string() || !inside_path(path->get<std::string>())) {
      // The message shows a missing path as an empty string and a path of another type as its JSON
      // text, so get<std::string>() is called only on a string.
      const std::string shown = path == entry.end() ? std::string()
                                : path->is_string() ? path->get<std::string>()
                                                    : path->dump();
      refuse(LIST_NAME + " names a path that is not inside the app folder: " + python_repr(shown));
    }
    ListedFile file;
    file.path = path->get<std::string>();
    const auto size = entry.find("size");
    const auto digest = entry.find("sha256");
    if (size == entry.end() || !whole_size(*size) || digest == entry.end() || !is_digest(*digest)) {
      refuse(LIST_NAME + " gives no size or SHA-256 that can be read for " + shown_text(file.path));
    }
    file.size = size->get<std::int64_t>();
    file.sha256 = digest->get<std::string>();
    // A path listed twice could carry two different digests, and verify keys its lookup by path,
    // so one entry would be dropped unnoticed.
    if (!seen.insert(file.path).second) refuse(LIST_NAME + " names " + shown_text(file.path) + " twice");
    listed.push_back(std::move(file));
  }
  return listed;
}

nlohmann::json build(const std::filesystem::path& folder, const std::vector<std::string>& paths) {
  // The set removes duplicates and sorts, so the same files give the same list whatever order the
  // paths came in.
  const std::set<std::string> distinct(paths.begin(), paths.end());
  nlohmann::json files = nlohmann::json::array();
  for (const std::string& path : distinct) {
    // The list cannot hold its own digest, and inside_path would refuse the entry on reading.
    if (path == LIST_NAME) continue;
    const std::filesystem::path file = folder / path;
    std::error_code ec;
    const std::optional<EntryLook> look = look_at(file, ec);
    if (ec) throw std::system_error(ec, file.string());
    if (!look || look->kind != EntryLook::Kind::plain) {
      system_failure(shown_text(path) + " is not a plain file in " + shown_text(folder.string()));
    }
    files.push_back({{"path", path}, {"sha256", sha256(file)}, {"size", look->size}});
  }
  return {{"files", std::move(files)}, {"format", FORMAT}};
}

std::string list_bytes(const nlohmann::json& list) { return dump_json(list, LIST_LAYOUT) + "\n"; }

std::filesystem::path write(const std::filesystem::path& folder, const std::vector<std::string>& paths) {
  const std::filesystem::path target = folder / LIST_NAME;
  // build finishes before the write starts, so a file that cannot be looked at or hashed leaves an
  // existing list untouched.
  seal::write_whole_file(target, list_bytes(build(folder, paths)));
  return target;
}

}  // namespace desktop::own_files
