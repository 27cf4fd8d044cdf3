#include "seal/evidence/pins_folder.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "seal/contract/strict_reader.h"
#include "seal/core/problem_codes.h"
#include "seal/core/sha256.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"

namespace seal {
namespace {

namespace fs = std::filesystem;

// The folder with no trailing separator, so that its name is its last part.
fs::path without_trailing(const fs::path& folder) {
  fs::path p = folder.lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

std::string folder_name(const fs::path& folder) {
  const fs::path p = without_trailing(folder);
  const std::string name = p.filename().string();
  return name.empty() || name == "." || name == ".." ? fs::absolute(p).lexically_normal().filename().string() : name;
}

// Every name in the folder; empty when it cannot be listed.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) names.clear();
  return names;
}

bool is_send(std::string_view name) { return name.ends_with(SEND_SUFFIX); }
bool is_json(std::string_view name) { return name.ends_with(".json") && !name.ends_with(COMPLETE_SUFFIX); }

// At most one byte past the longest pin, which is enough to tell a file too long to be one.
std::optional<std::string> read_whole(const fs::path& path) {
  try {
    return read_plain_file(path, MAX_PIN_FILE_BYTES + 1);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Where a send file and its pin first differ, in the order the check names them.
std::optional<std::string> first_difference(const PinRecord& send, const PinRecord& pin) {
  if (send.at != pin.at) return "the time";
  if (send.n != pin.n) return "the head size";
  if (send.chain != pin.chain) return "the tip chain";
  if (send.root != pin.root) return "the head root";
  if (send.fold != pin.fold) return "the fold";
  return std::nullopt;
}

Problem pointer_problem(const std::string& why) {
  return Problem{"newest pin pointer: " + why + "; every pin was read instead", std::nullopt, std::nullopt,
                 codes::PIN_POINTER};
}

}  // namespace

PinsRead read_pins_hashed(const fs::path& folder, const std::optional<std::string>& only) {
  PinsRead out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;

  std::vector<std::string> names;
  if (only) {
    for (const std::string& name : {*only, send_name(*only)}) {
      try {
        if (look(folder / name)) names.push_back(name);
      } catch (const std::system_error&) {
      }
    }
  } else {
    for (std::string& name : names_in(folder))
      if (is_json(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());

  struct SendRead {
    std::string name, digest;
    std::optional<PinRecord> record;
    std::optional<std::string> reason;
  };
  std::vector<SendRead> sends;
  std::map<std::string, std::size_t> pin_at;  // pin name -> its entry
  for (const std::string& name : names) {
    if (!is_json(name)) continue;
    const std::optional<std::string> bytes = read_whole(folder / name);
    out.files.push_back(name);
    const std::string digest = sha256_hex(bytes ? *bytes : std::string());
    if (is_send(name)) {
      SendRead send{name, digest, std::nullopt, std::nullopt};
      if (!bytes) {
        send.reason = "it is not a file verify can read";
      } else {
        std::tie(send.record, send.reason) = read_send_why(*bytes, name);
      }
      sends.push_back(std::move(send));
      continue;
    }
    std::optional<PinRecord> record;
    if (bytes)
      if (const std::optional<Json> value = parse_pin_bytes(*bytes)) record = normal(*value);
    pin_at[name] = out.entries.size();
    out.entries.push_back(PinEntry{name, std::move(record), digest});
  }

  for (SendRead& send : sends) {
    const auto unreadable = [&](const std::optional<std::string>& reason) {
      out.entries.push_back(PinEntry{send.name, std::nullopt, send.digest});
      if (reason) out.reasons[send.name] = *reason;
    };
    if (!send.record) {
      unreadable(send.reason);
      continue;
    }
    const std::string pin_name = pin_of_send(send.name);
    const auto found = pin_at.find(pin_name);
    if (found == pin_at.end()) {
      out.entries.push_back(PinEntry{send.name, std::move(send.record), send.digest});
      continue;
    }
    const std::optional<PinRecord>& pin = out.entries[found->second].record;
    if (!pin) {
      unreadable("its pin " + pin_name + " is not readable, so the two cannot be compared");
    } else if (const auto what = first_difference(*send.record, *pin)) {
      unreadable("it disagrees with its pin " + pin_name + " on " + *what);
    }
  }

  std::stable_sort(out.entries.begin(), out.entries.end(), [](const PinEntry& a, const PinEntry& b) {
    const std::string& at_a = a.record ? a.record->at : std::string();
    const std::string& at_b = b.record ? b.record->at : std::string();
    if (at_a != at_b) return at_a < at_b;
    const std::int64_t n_a = a.record ? a.record->n : -1, n_b = b.record ? b.record->n : -1;
    if (n_a != n_b) return n_a < n_b;
    return a.name < b.name;
  });
  return out;
}

std::vector<std::pair<std::string, std::optional<PinRecord>>> read_pins(const fs::path& folder) {
  std::vector<std::pair<std::string, std::optional<PinRecord>>> out;
  for (PinEntry& entry : read_pins_hashed(folder).entries) out.emplace_back(entry.name, std::move(entry.record));
  return out;
}

fs::path pointer_path(const fs::path& folder) {
  const fs::path p = without_trailing(folder);
  return p.parent_path() / (folder_name(folder) + ".newest.json");
}

std::string pointer_bytes(const std::string& pin_name, std::string_view pin_bytes) {
  return canonical_bytes(Json{{"kind", "newest_pin"}, {"name", pin_name}, {"sha256", sha256_hex(pin_bytes)}, {"v", 1}});
}

std::pair<std::optional<PinsRead>, std::optional<Problem>> newest_pin(const fs::path& folder) {
  std::set<std::string> kept;
  for (const std::string& name : names_in(folder))
    if (is_json(name)) kept.insert(is_send(name) ? pin_of_send(name) : name);

  const fs::path pointer = pointer_path(folder);
  const std::string pointer_name = pointer.filename().string();
  try {
    if (!look(pointer)) return {std::nullopt, std::nullopt};
  } catch (const std::system_error&) {
    // A name that cannot even be looked at is there in some form; the read below says why.
  }

  std::string raw;
  try {
    raw = read_plain_file(pointer, MAX_OBJECT_BYTES + 1);
  } catch (const std::exception& e) {
    return {std::nullopt, pointer_problem(pointer_name + " cannot be read (" + e.what() + ")")};
  }
  std::string name, digest;
  try {
    const Json value = parse(raw, "pointer", MAX_OBJECT_BYTES);
    if (!is_canonical(value, raw) || !value.is_object() || value.size() != 4) throw std::invalid_argument("shape");
    const auto text = [&](const char* key) {
      const auto it = value.find(key);
      if (it == value.end() || !it->is_string()) throw std::invalid_argument(key);
      return it->get<std::string>();
    };
    const auto v = value.find("v");
    if (text("kind") != "newest_pin" || v == value.end() || !v->is_number_integer() || *v != 1)
      throw std::invalid_argument("kind");
    name = text("name");
    digest = text("sha256");
    if (!pin_name_order(name)) throw std::invalid_argument("name");
  } catch (const std::invalid_argument&) {
    return {std::nullopt, pointer_problem(pointer_name + " is not a pointer as the witness makes one")};
  }

  const std::string shown_folder = folder_name(folder);
  if (!kept.contains(name))
    return {std::nullopt, pointer_problem(pointer_name + " names " + name + ", which is not in " + shown_folder)};

  const PinNameOrder named = *pin_name_order(name);
  const std::string named_key = name.substr(4, 20);
  std::optional<std::string> last_later;
  for (const std::string& other : kept) {
    if (other == name) continue;
    bool later = !other.starts_with("pin-");
    if (!later && other.substr(4, 20) >= named_key) {
      const std::optional<PinNameOrder> order = pin_name_order(other);
      later = !order || *order > named;
    }
    if (later) last_later = other;  // kept is in text order, so the last one found is the last
  }
  if (last_later)
    return {std::nullopt, pointer_problem(pointer_name + " names " + name + ", but " + shown_folder + " also holds " +
                                          *last_later + ", which the witness would have made after it")};

  std::string bytes;
  try {
    bytes = read_plain_file(folder / name, MAX_PIN_FILE_BYTES + 1);
  } catch (const std::exception& e) {
    return {std::nullopt,
            pointer_problem(name + ", which " + pointer_name + " names, cannot be read (" + e.what() + ")")};
  }
  if (sha256_hex(bytes) != digest)
    return {std::nullopt, pointer_problem(name + " does not hold the bytes " + pointer_name + " records for it")};
  return {read_pins_hashed(folder, name), std::nullopt};
}

std::optional<std::string> newest_by_name(const fs::path& folder) {
  std::optional<std::string> best;
  std::optional<PinNameOrder> best_order;
  for (const std::string& name : names_in(folder)) {
    const std::optional<PinNameOrder> order = pin_name_order(name);
    if (order && (!best_order || *order > *best_order)) {
      best = name;
      best_order = order;
    }
  }
  return best;
}

}  // namespace seal
