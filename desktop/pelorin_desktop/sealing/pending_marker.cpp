/*
 * Turns the pending marker into its exact bytes and back, and keeps it in the engine folder.
 * write_pending writes and syncs the text under a temporary name, then moves it into place, so a
 * reader does not meet a half-written marker. read_pending goes the other way under a size cap and
 * hands the bytes to parse_pending, which refuses at the first field that does not fit.
 */
#include "desktop/pelorin_desktop/sealing/pending_marker.h"

#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/platform/replace_open.h"
#include "desktop/pelorin_desktop/walk/file_failure.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/unique_fd.h"

namespace desktop {
namespace {

// Drops the JSON library's own tag: "[json.exception.parse_error.101] parse error at ..." becomes
// "parse error at ...". A message without the tag passes unchanged.
std::string marker_parser_words(const std::exception& e) {
  std::string words = e.what();
  if (words.starts_with("[json.exception.")) {
    const std::size_t close = words.find("] ");
    if (close != std::string::npos) words.erase(0, close + 2);
  }
  return words;
}

[[noreturn]] void wrong_kind(const char* key) {
  refuse(std::string("seal_pending.json: field ") + key + " is missing or of the wrong kind");
}

std::string text_of(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) wrong_kind(key);
  return found->get<std::string>();
}

// The library keeps parsed non-negative integers as unsigned, so 9223372036854775808 would turn
// negative in std::int64_t and is refused first. A value written 1.0 is a float and is refused
// too.
std::int64_t integer_of(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) wrong_kind(key);
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    wrong_kind(key);
  return found->get<std::int64_t>();
}

}  // namespace

std::string pending_text(const PendingMarker& marker) {
  nlohmann::json object = nlohmann::json::object();
  object["by"] = marker.by;
  if (marker.kind) object["kind"] = *marker.kind;
  object["path"] = marker.path;
  object["rows"] = marker.rows;
  object["sha256"] = marker.sha256;
  object["size"] = marker.size;
  object["v"] = 1;
  // nlohmann's object keeps its keys sorted; python's json.dumps(sort_keys=True) puts a blank
  // after each comma and colon.
  std::string text = "{";
  bool first = true;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!first) text += ", ";
    first = false;
    // Strict makes text that is not valid UTF-8 throw instead of being altered.
    text += nlohmann::json(it.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    text += ": ";
    text += it.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  }
  text += "}\n";
  return text;
}

PendingMarker parse_pending(std::string_view bytes) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    refuse("seal_pending.json is not readable JSON: " + marker_parser_words(e));
  }
  auto v = value.is_object() ? value.find("v") : value.end();
  if (!value.is_object() || v == value.end() || !v->is_number_integer() || v->get<std::int64_t>() != 1)
    refuse("seal_pending.json: field v is not 1");
  PendingMarker marker;
  marker.path = text_of(value, "path");
  marker.sha256 = text_of(value, "sha256");
  marker.by = text_of(value, "by");
  marker.size = integer_of(value, "size");
  marker.rows = integer_of(value, "rows");
  // A write has no kind, so a missing one is not refused.
  auto kind = value.find("kind");
  if (kind != value.end() && kind->is_string()) marker.kind = kind->get<std::string>();
  return marker;
}

std::optional<PendingMarker> read_pending(Engine& engine) {
  const std::filesystem::path path = engine.root() / PENDING_FILE;
  std::error_code ec;
  ReadHandle file = ReadHandle::open(path, ec);
  if (!file) {
    // Only a file that is not there means no seal is unfinished. Another open failure is reported,
    // so it cannot pass for an absent marker.
    if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
    file_failure("cannot read", path, ec);
  }
  std::string bytes;
  file.read_all(bytes, STATE_FILE_MAX, ec);
  if (is_too_large(ec)) refuse("seal_pending.json is larger than " + std::to_string(STATE_FILE_MAX) + " bytes");
  if (ec) file_failure("cannot read", path, ec);
  return parse_pending(bytes);
}

void write_pending(Engine& engine, const PendingMarker& marker) {
  const std::filesystem::path tmp = engine.root() / PENDING_TMP;
  // Made before the temporary file is opened, so text that cannot be encoded throws with neither
  // file touched.
  const std::string text = pending_text(marker);
  std::error_code ec;
  seal::UniqueFd owned = open_emptied(tmp, ec);
  if (!owned) file_failure("cannot write", tmp, ec);
  seal::write_all_and_sync(owned.get(), text);
  owned.close_checked();
  // The bytes are synced before the move, or a power loss could leave the final name on an
  // incomplete file. The folder is synced after it so that the new name lasts too.
  if (const int e = seal::move_entry(tmp, engine.root() / PENDING_FILE); e != 0)
    file_failure("cannot put in place", tmp, std::error_code(e, std::generic_category()));
  seal::sync_folder(engine.root());
}

}  // namespace desktop
