/*
 * Reads, judges and seals the highest receipt number kept for a name. The live file and its sealed
 * copy go through the same parse in high_in, so both are held to one form. Reading a count says
 * nothing about its trust: high_trusted answers that separately, from the sealed rows and the
 * bytes.
 */
#include "desktop/pelorin_desktop/pin_state/kept_count.h"

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::pins {
namespace {

// Messages name HIGH_FILE even when the path is that of the sealed copy.
std::int64_t high_at(const std::filesystem::path& path, const std::string& name) {
  const std::optional<std::string> bytes = pin_file_bytes(path, HIGH_FILE);
  return bytes ? high_in(*bytes, name) : 0;
}

}  // namespace

std::int64_t high_in(std::string_view bytes, const std::string& name) {
  nlohmann::json value;
  try {
    value = strict_json(bytes);
  } catch (const Error& e) {
    refuse("pinning_high.json cannot be read: " + std::string(e.what()));
  }
  if (!value.is_object()) refuse(std::string(HIGH_NOT_OURS));
  const auto v = value.find("v");
  const auto ns = value.find("namespace");
  const auto seq = value.find("witness_seq");
  // The tests run left to right and each guards the next, so no value is converted before its type
  // is known. whole_from_zero also keeps the number within int64, which the return at the end
  // relies on.
  if (v == value.end() || !v->is_number_integer() || v->get<std::int64_t>() != 1 || ns == value.end() ||
      !ns->is_string() || seq == value.end() || !whole_from_zero(*seq))
    refuse(std::string(HIGH_NOT_OURS));
  // The form is checked before the name, so a malformed file is refused even when it is for
  // another name.
  if (ns->get_ref<const std::string&>() != name) return 0;
  return seq->get<std::int64_t>();
}

std::int64_t read_high(Engine& engine, const std::string& name) { return high_at(engine.root() / HIGH_FILE, name); }

std::int64_t sealed_high(Engine& engine, const std::string& name) {
  return high_at(sealed_copy(engine, HIGH_FILE), name);
}

std::optional<std::string> high_trusted(Engine& engine, const std::vector<LedgerRow>& rows) {
  const KeptLook look = look_at_kept(engine, rows, HIGH_FILE);
  // With no sealed row, an absent file is the state before a first count and passes; a file that
  // stands there got in without a seal.
  if (look.newest == nullptr) {
    if (look.live_there) return "pinning_high.json is there but was never sealed by the app";
    return std::nullopt;
  }
  if (!by_pin_or_person(*look.newest))
    return "pinning_high.json was last sealed by " + writer_of(*look.newest) + ", not by the app's Pin now or by you";
  // Once a row exists, a deleted live file ends here too, since both reads must succeed.
  if (!look.both_read) return "pinning_high.json or its sealed copy cannot be read";
  if (!look.equal) return "pinning_high.json changed outside the app and is not approved";
  return std::nullopt;
}

std::string high_bytes(const std::string& name, std::int64_t number) {
  return dump_json(nlohmann::json{{"namespace", name}, {"v", 1}, {"witness_seq", number}}, SORTED_LINE) + "\n";
}

// The number is sealed as given, without a look at the count already kept; whether it may fall is
// for the caller to settle.
void save_high(Engine& engine, const std::string& name, std::int64_t number, const std::string& writer) {
  seal_now(engine, std::string(HIGH_FILE), high_bytes(name, number), writer, {{"note", HIGH_NOTE}});
}

}  // namespace desktop::pins
