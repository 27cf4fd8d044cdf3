/*
 * Finds the file a command word stands for by building candidate paths and testing each on disk.
 * resolve sorts words by whether they have a folder part, and found_at tests each candidate; the
 * first hit ends the search. No hit is an empty result, while a system error is thrown, so callers
 * can tell them apart.
 */
#include "desktop/pelorin_desktop/guard/program_search.h"

#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/program_search.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::guard {
namespace {

namespace fs = std::filesystem;

// Empty parts are kept: "a;;b" gives "a", "" and "b", and empty text gives one empty part, so
// callers skip empties themselves.
std::vector<std::string> split_on(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(sep, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// On Windows a colon counts too, so "C:tool" is not looked for in the search folders;
// absolute_word then turns it down.
bool has_folder_part(std::string_view word, System system) {
  if (word.find('/') != std::string_view::npos) return true;
  return system == System::windows &&
         (word.find('\\') != std::string_view::npos || word.find(':') != std::string_view::npos);
}

bool absolute_word(std::string_view word, System system) {
  if (system != System::windows) return word.starts_with('/');
  if (word.size() >= 3 && word[1] == ':' && (word[2] == '/' || word[2] == '\\')) return true;
  return word.starts_with("\\\\") || word.starts_with("//");
}

std::optional<fs::path> found_at(const fs::path& candidate) {
  std::error_code ec;
  // False with ec set is a failure, not an absence, and must not let the search move on to a later
  // program.
  if (!runnable_file(candidate, ec)) {
    if (ec) system_failure(candidate.string() + ": " + ec.message());
    return std::nullopt;
  }
  fs::path real = real_path(candidate, ec);
  if (ec) system_failure(candidate.string() + ": " + ec.message());
  return real;
}

}  // namespace

std::optional<fs::path> resolve(std::string_view word, const std::optional<std::string>& search,
                                const SearchSetting& setting) {
  if (word.empty()) return std::nullopt;
  const System system = setting.system;
  std::vector<std::string> tails{""};
  if (system == System::windows) {
    for (const std::string& ext : split_on(setting.extensions, ';')) {
      if (!ext.empty()) tails.push_back(ext);
    }
  }
  if (has_folder_part(word, system)) {
    if (!absolute_word(word, system)) return std::nullopt;
    for (const std::string& tail : tails) {
      if (auto found = found_at(fs::path(std::string(word) + tail))) return found;
    }
    return std::nullopt;
  }
  const std::string& text = search ? *search : setting.own;
  for (const std::string& folder : split_on(text, system == System::windows ? ';' : ':')) {
    if (folder.empty()) continue;
    // The tails are all tried in one folder before the next, so an earlier folder's tool.EXE wins
    // over a later folder's tool.COM.
    for (const std::string& tail : tails) {
      if (auto found = found_at(fs::path(folder) / (std::string(word) + tail))) return found;
    }
  }
  return std::nullopt;
}

// Normalising works on the text and follows no link, so a link and its target compare as
// different.
bool same_path(const std::string& a, const std::string& b, System system) {
  std::string x = fs::path(a).lexically_normal().string();
  std::string y = fs::path(b).lexically_normal().string();
  if (system == System::other) return x == y;
  return casefold(x) == casefold(y);
}

}  // namespace desktop::guard
