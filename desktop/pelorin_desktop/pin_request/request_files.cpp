/*
 * Turns JSON objects into small files in the engine folder and back, for both sides of the
 * exchange. Writing refuses what it must not replace, then hands the bytes to the whole-file
 * writer. Reading treats a missing, oversized or malformed file alike as nothing there, so a
 * polling caller needs no error handling.
 */
#include "desktop/pelorin_desktop/pin_request/request_files.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "seal/platform/plain_file.h"
#include "seal/platform/whole_file.h"

namespace desktop::pin_request {
namespace fs = std::filesystem;

std::string file_bytes(const nlohmann::json& object) { return dump_json(object, SORTED_LINE) + "\n"; }

fs::path write_atomic(const Engine& engine, std::string_view name, std::string_view tmp_name,
                      const nlohmann::json& data) {
  const fs::path& root = engine.root();
  const fs::path target = root / name;
  const fs::path temporary = root / tmp_name;
  std::error_code ec;
  // Both names are tested before a byte is written, so a link at either one stops the write with
  // the target untouched.
  if (fs::is_symlink(fs::symlink_status(target, ec)) || fs::is_symlink(fs::symlink_status(temporary, ec)))
    refuse(std::string(name) + " or " + std::string(tmp_name) + " is a link");
  const fs::file_status there = fs::symlink_status(target, ec);
  // A missing target passes; a folder or a device at the name is refused.
  if (fs::exists(there) && !fs::is_regular_file(there)) refuse(std::string(name) + " is not a file");
  seal::WholeFileOptions options;
  options.temporary_name = std::string(tmp_name);
  options.mode = 0600;
  // Clears whatever an interrupted write left at the temporary name, a folder with its contents
  // included; a failed removal is not reported here.
  options.clear_temporary = [](const fs::path& leftover) {
    std::error_code removed;
    fs::remove_all(leftover, removed);
  };
  try {
    seal::write_whole_file(target, file_bytes(data), options);
  } catch (...) {
    const std::exception& e = caught_expected();
    system_failure(e.what());
  }
  return target;
}

std::optional<nlohmann::json> read_small(const fs::path& path) {
  try {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    // On an error file_size gives the largest value its type holds, so the comparison already
    // turns that case away.
    if (fs::file_size(path, ec) > MAX_BYTES || ec) return std::nullopt;
    // The bound is one byte above the limit, so a file that grew to 4097 bytes after the size test
    // is still told apart from one of exactly 4096.
    const std::string bytes = seal::read_plain_file(path, MAX_BYTES + 1);
    if (bytes.size() > MAX_BYTES) return std::nullopt;
    nlohmann::json value = strict_json(bytes);
    if (!value.is_object()) return std::nullopt;
    return value;
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

// Each field's type is tested before its value is used, so any JSON object can be passed in; a v
// of 1.0 fails because it is not an integer.
bool valid_request(const std::optional<nlohmann::json>& found) {
  if (!found || !found->is_object()) return false;
  const auto v = found->find("v");
  const auto id = found->find("id");
  const auto asked = found->find("asked_at");
  if (v == found->end() || !v->is_number_integer() || *v != 1) return false;
  if (asked == found->end() || !asked->is_string()) return false;
  if (id == found->end() || !id->is_string()) return false;
  const std::string& text = id->get_ref<const std::string&>();
  if (text.size() < 16 || text.size() > 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string new_id() { return random_hex(32); }

}  // namespace desktop::pin_request
