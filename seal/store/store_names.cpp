// The name rule and the case check a note path is held to before it is written.
#include <utf8proc.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "seal/core/refused.h"
#include "seal/core/utf8.h"
#include "seal/platform/link_safety.h"
#include "seal/store/case_key.h"
#include "seal/store/note_path.h"
#include "seal/store/store.h"

namespace seal {
namespace {

std::string swapped_case(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const std::int32_t cp = next_code_point(text, i);
    if (cp < 0) {
      out.push_back(text[at]);  // a byte that is not UTF-8 stays as it is
      continue;
    }
    const std::int32_t swapped = utf8proc_islower(cp)   ? utf8proc_toupper(cp)
                                 : utf8proc_isupper(cp) ? utf8proc_tolower(cp)
                                                        : cp;
    append_utf8(out, static_cast<std::uint32_t>(swapped));
  }
  return out;
}

// True when the folder surely holds an entry spelled exactly as part, found without a
// listing: the name is there, and the name with every letter's case swapped is either not
// there (the folder tells case apart) or is another file.
bool spelled_here(const std::filesystem::path& folder, const std::string& part) {
  std::string swapped = swapped_case(part);
  if (swapped == part) return false;
  try {
    auto exact = look(folder / part);
    if (!exact) return false;
    auto other = look(folder / swapped);
    return !other || !other->same_file(*exact);
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

void StoreCore::name_usable(std::string_view path) {
  if (auto why = portable_problem(path))
    throw Refused(std::string(path) + ": not a note path every system can hold: " + *why);
}

void StoreCore::case_usable(std::string_view path) const {
  std::filesystem::path folder = notes;
  std::string inside;  // the current folder's path inside the notes folder
  std::size_t from = 0;
  while (true) {
    std::size_t slash = path.find('/', from);
    std::string part(path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
    if (!spelled_here(folder, part)) {
      std::vector<std::string> names;
      std::error_code ec;
      std::filesystem::directory_iterator it(folder, ec);
      if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return;
        throw Refused(std::string(path) + ": cannot read " + folder.string() + " to compare names: " + error_text(ec));
      }
      for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
          throw Refused(std::string(path) + ": cannot read " + folder.string() +
                        " to compare names: " + error_text(ec));
        names.push_back(it->path().filename().string());
      }
      if (std::find(names.begin(), names.end(), part) == names.end()) {
        std::sort(names.begin(), names.end());
        const std::string key = case_key(part);
        for (const auto& name : names)
          if (case_key(name) == key)
            throw Refused(std::string(path) + ": matches " + inside + (inside.empty() ? "" : "/") + name +
                          " in the notes folder when case is ignored, and a system that ignores case would hold the "
                          "two as one file");
      }
    }
    folder /= part;
    inside += (inside.empty() ? "" : "/") + part;
    if (slash == std::string_view::npos) return;
    from = slash + 1;
  }
}

}  // namespace seal
