#include "seal/store/witnesses_list.h"

#include <cstdio>
#include <set>

#include "seal/core/sha256.h"
#include "seal/ledger/lines_holding.h"
#include "seal/store/namespace_rows.h"

namespace seal {
namespace {

std::string quoted_or_json(const Json& value) {
  return value.is_string() ? "'" + value.get<std::string>() + "'" : value.dump();
}

}  // namespace

WitnessesList read_witnesses(const Json& value) {
  if (!value.is_object() || value.size() != 3 || !value.contains("k") || !value.contains("keys") ||
      !value.contains("n"))
    throw Refused(R"(witnesses: the list is {"k": K, "keys": [...], "n": N} and nothing more)");
  const Json& keys = value["keys"];
  if (!keys.is_array() || keys.empty() || keys.size() > MAX_WITNESSES)
    throw Refused("witnesses: keys is a list of 1 to 64 keys");
  const Json& n = value["n"];
  if (!whole(n) || n.get<std::int64_t>() != static_cast<std::int64_t>(keys.size()))
    throw Refused("witnesses: n is " + quoted_or_json(n) + ", but the list holds " + std::to_string(keys.size()) +
                  " keys");
  const std::int64_t count = n.get<std::int64_t>();
  const Json& k = value["k"];
  if (!whole(k) || k.get<std::int64_t>() < 1 || k.get<std::int64_t>() > count ||
      (count > 1 && 2 * k.get<std::int64_t>() <= count))
    throw Refused("witnesses: k is " + quoted_or_json(k) + ", but with " + std::to_string(count) +
                  " keys k must be a whole number more than half of " + std::to_string(count) + " and at most " +
                  std::to_string(count));
  WitnessesList list;
  list.k = k.get<std::int64_t>();
  list.n = count;
  std::set<std::string> named;  // the public keys named so far, as key ids
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string m = std::to_string(i + 1);
    const Json& key = keys[i];
    std::string id;
    if (key.is_string() && is_lower_hex(key.get_ref<const std::string&>(), 64)) {
      id = key.get<std::string>();
      list.witness_ids.push_back(id);
    } else {
      NoteKey v;
      try {
        v = parse_vkey(key, "witnesses");
      } catch (const NoteKeyRefused& e) {
        throw Refused("witnesses: key " + m + " is neither a witness key_id nor a cosigner's note key: " + e.reason);
      }
      if (v.type != 0x04) {
        char type[8];
        std::snprintf(type, sizeof type, "0x%02x", v.type);
        throw Refused("witnesses: key " + m + " is a note key of type " + type + "; a cosigner's key is of type 0x04");
      }
      id = sha256_hex(v.public_key);
      list.cosigners.push_back(std::move(v));
    }
    if (!named.insert(id).second) throw Refused("witnesses: key " + m + " names a public key an earlier key names");
    list.keys.push_back(key.is_string() ? key.get<std::string>() : key.dump());
  }
  return list;
}

WitnessesList witnesses_step(std::optional<KFloor>& floor, std::int64_t i, const Json& row) {
  const std::string at = std::to_string(i);
  if (kind_of(row) != KIND_PAUSE)
    throw SwitchError("kind", "witnesses: row " + at +
                                  " names the witnesses but is not a pause; only a pause and its resume seal them");
  WitnessesList list;
  try {
    list = read_witnesses(row.at("witnesses"));
  } catch (const Refused& e) {
    throw SwitchError("witnesses", "row " + at + ": " + e.what());
  }
  list.row = i;
  if (floor && list.k < floor->k) list.lowered = floor;
  if (!floor || list.k > floor->k) floor = KFloor{i, list.k};
  return list;
}

std::optional<WitnessesList> sealed_witnesses(const std::filesystem::path& ledger, LedgerCopy* copy) {
  std::optional<KFloor> floor;
  std::optional<WitnessesList> last;
  const auto each = [&](std::int64_t i, std::string_view line) {
    LineRead read = parse_line_body(line);
    if (!read.placeholder() && read.row.contains("witnesses")) last = witnesses_step(floor, i, read.row);
    return true;
  };
  if (copy)
    for_each_line_holding(*copy, "\"witnesses\"", each);
  else
    for_each_line_holding(ledger, "\"witnesses\"", each);
  return last;
}

}  // namespace seal
