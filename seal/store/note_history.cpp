// One note's history in plain lines, oldest first: what each of its rows did, and the row a
// correction, sync or removal replaced.
#include <map>

#include "seal/store/note_path.h"
#include "seal/store/store.h"

namespace seal {
namespace {

// A field as found: text as itself, any other value in its JSON form.
std::string as_found(const Row& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end()) return "unknown";
  if (it->is_string()) return it->get<std::string>();
  return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A reason in JSON: text in double quotes with the JSON escapes, other characters as
// themselves; a missing reason as null.
std::string reason_of(const Row& row) {
  auto it = row.find("reason");
  if (it == row.end()) return "null";
  return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::vector<std::string> Store::history(std::string_view path) {
  const std::string clean = clean_path(path);
  const std::vector<Row> all = rows();
  std::map<std::string, std::int64_t, std::less<>> by_chain;  // a chain that stands twice names its later row
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto chain = all[i].find("chain");
    if (chain != all[i].end() && chain->is_string()) by_chain[chain->get<std::string>()] = static_cast<std::int64_t>(i);
  }
  auto replaced = [&](const Row& row) {
    auto corrects = row.find("corrects");
    if (corrects == row.end()) return std::string("unknown chain null");
    if (corrects->is_string()) {
      auto named = by_chain.find(corrects->get_ref<const std::string&>());
      if (named != by_chain.end()) return "row " + std::to_string(named->second);
      return "unknown chain " + corrects->get<std::string>();
    }
    return "unknown chain " + corrects->dump(-1, ' ', false, Json::error_handler_t::replace);
  };

  std::vector<std::string> lines;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Row& row = all[i];
    if (!is_note_row(row) || row["path"].get_ref<const std::string&>() != clean) continue;
    const std::string kind = kind_of(row);
    std::string what;
    if (kind == KIND_CORRECTION) {
      what = "corrected, replaces " + replaced(row) + ", reason: " + reason_of(row);
    } else if (kind == KIND_SYNCED) {
      what = "synced from an edit made outside the store, replaces " + replaced(row) + ", reason: " + reason_of(row);
    } else if (kind == KIND_ADOPTED) {
      what = "adopted as found on disk, history before this row unknown";
      if (row.contains("reason")) what += ", reason: " + reason_of(row);
    } else if (kind == KIND_REMOVED) {
      what = "removed, reason: " + reason_of(row) + ", replaces " + replaced(row);
    } else {
      what = "written";
    }
    if (auto unsealed = row.find("unsealed"); unsealed != row.end() && truthy(*unsealed))
      what += ", while sealing was paused (unsealed)";
    std::string sealed;
    if (kind != KIND_REMOVED) {
      auto sha = row.find("sha256");
      std::string sha_text =
          sha != row.end() && sha->is_string() ? sha->get<std::string>().substr(0, 12) : as_found(row, "sha256");
      sealed = ", " + as_found(row, "size") + " bytes, sha256 " + sha_text;
    }
    auto seq = row.find("seq");
    std::string n = seq != row.end() && whole(*seq) ? seq->dump() : std::to_string(i);
    lines.push_back("row " + n + ", " + as_found(row, "ts") + ": " + what + sealed + ", chain " +
                    as_found(row, "chain"));
  }
  return lines;
}

}  // namespace seal
