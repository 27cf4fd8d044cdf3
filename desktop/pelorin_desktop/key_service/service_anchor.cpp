/*
 * Writes and reads back the small JSON file that remembers the head pinned last. A pin writes it
 * twice through write_anchor, first without a witness number, which marks it pending, and then
 * with the number from the receipt. read_anchor tells a missing file, which gives none, from a
 * file it cannot accept, which is refused; is_head does the strict check of the head inside.
 */
#include "desktop/pelorin_desktop/key_service/service_anchor.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/key_service/service_files.h"
#include "desktop/pelorin_desktop/key_service/service_refusal.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::keys {
namespace {

// This is 2^53 - 1, up to which a reader that holds numbers as doubles still keeps each whole
// number exact.
constexpr std::int64_t LARGEST = 9007199254740991;

bool lower_hex(const std::string& text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool whole_in(const nlohmann::json& value, std::int64_t low) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(LARGEST);
  return value.is_number_integer() && value.get<std::int64_t>() >= low && value.get<std::int64_t>() <= LARGEST;
}

[[noreturn]] void not_ours(const std::string& detail) {
  throw Refusal("anchor", "the service's record of its last pin cannot be read; its log says why", detail);
}

}  // namespace

std::string anchor_bytes(const std::string& name, const nlohmann::json& head, std::optional<std::int64_t> witness_seq) {
  nlohmann::json anchor = {{"head", head}, {"namespace", name}, {"v", 1}};
  // Exactly one of the two members is written, so a finished anchor never says pending.
  if (witness_seq) {
    anchor["witness_seq"] = *witness_seq;
  } else {
    anchor["pending"] = true;
  }
  return dump_json(anchor, SORTED_LINE) + "\n";
}

bool is_head(const nlohmann::json& value) {
  // Four members in all, together with the four lookups below, leave no room for an unknown one.
  if (!value.is_object() || value.size() != 4) return false;
  const auto chain = value.find("chain");
  const auto kind = value.find("kind");
  const auto n = value.find("n");
  const auto v = value.find("v");
  if (chain == value.end() || kind == value.end() || n == value.end() || v == value.end()) return false;
  if (!chain->is_string() || chain->get_ref<const std::string&>().size() != 64 ||
      !lower_hex(chain->get_ref<const std::string&>()))
    return false;
  if (*kind != "head" || !v->is_number_integer() || *v != 1 || !whole_in(*n, 0)) return false;
  // With n 0 there is no last row to take a chain from, so only 64 zeros are accepted.
  return *n != 0 || *chain == std::string(64, '0');
}

std::optional<Anchor> read_anchor(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / ANCHOR_FILE;
  std::error_code ec;
  // The status is taken without following a link, so a link to nowhere is not mistaken for a
  // missing anchor. That matters because none makes Service::pin skip its comparison with the last
  // pin. Any other trouble with the status goes on to the read.
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found) return std::nullopt;
  nlohmann::json value;
  try {
    value = strict_json(read_plain_file_within(file, STATE_FILE_MAX));
  } catch (...) {
    const std::exception& e = caught_expected();
    not_ours(std::string("it cannot be read: ") + e.what());
  }
  if (!value.is_object() || value.value("v", nlohmann::json()) != 1 || !value.value("v", nlohmann::json()).is_number())
    not_ours("it is not the service's own record");
  const nlohmann::json name = value.value("namespace", nlohmann::json());
  const nlohmann::json head = value.value("head", nlohmann::json());
  if (!name.is_string() || !is_head(head)) not_ours("it is not the service's own record");
  // Anything but a JSON true counts as not pending, a missing member included, and then
  // witness_seq has to be there.
  const bool pending = value.value("pending", nlohmann::json()) == true;
  if (!pending && !whole_in(value.value("witness_seq", nlohmann::json()), 1))
    not_ours("it is not the service's own record");
  return Anchor{name.get<std::string>(), head, pending};
}

void write_anchor(const std::filesystem::path& folder, const std::string& name, const nlohmann::json& head,
                  std::optional<std::int64_t> witness_seq) {
  write_service_file(folder / ANCHOR_FILE, anchor_bytes(name, head, witness_seq));
}

}  // namespace desktop::keys
