#include "desktop/pelorin_desktop/pack_key/pack_key.h"

#include <array>
#include <exception>
#include <system_error>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "seal/platform/whole_file.h"
#include "seal/public/helpers.h"

namespace desktop::pack {

namespace fs = std::filesystem;

namespace {

constexpr unsigned OWNER_ONLY = 0600;

bool key_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The key in a file, read as read_key reads it; follow says whether a link at the name is taken.
std::string key_in(const fs::path& file, bool follow) {
  std::error_code ec;
  const ReadHandle handle = ReadHandle::open(file, ec, follow);
  if (ec || !handle) throw PackKeyError(ErrorKind::system, std::string(CANNOT_READ) + ec.message());
  // One byte past the bound tells a source that holds too much, without reading the rest.
  std::array<char, MAX_SOURCE_BYTES + 1> buffer{};
  std::size_t got = 0;
  while (got < buffer.size()) {
    const std::size_t n = handle.read_at(static_cast<std::int64_t>(got), buffer.data() + got, buffer.size() - got, ec);
    if (ec) throw PackKeyError(ErrorKind::system, std::string(CANNOT_READ) + ec.message());
    if (n == 0) break;
    got += n;
  }
  return key_from_source(std::string_view(buffer.data(), got));
}

std::string note_bytes(const KeyNote& note) {
  return dump_json(nlohmann::json{{"account", note.account}, {"key_sha256", note.key_sha256}}, SORTED_LINE) + "\n";
}

void write_private(const fs::path& target, std::string_view bytes) {
  seal::WholeFileOptions options;
  options.mode = OWNER_ONLY;
  // A temporary left by a write cut off partway is the program's own: it goes.
  options.clear_temporary = [](const fs::path& temporary) { fs::remove(temporary); };
  seal::write_whole_file(target, bytes, options);
}

}  // namespace

bool is_key(std::string_view text) {
  if (text.size() != KEY_LENGTH) return false;
  for (char c : text) {
    if (!key_character(c)) return false;
  }
  return true;
}

std::string key_from_source(std::string_view first_bytes) {
  std::string_view text = first_bytes;
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  if (text.size() > MAX_SOURCE_BYTES || !is_key(text)) throw PackKeyError(ErrorKind::refused, std::string(NOT_A_KEY));
  return std::string(text);
}

std::string read_key(const fs::path& file) { return key_in(file, true); }

KeyNote add(const fs::path& account_folder, const fs::path& source, const std::optional<std::string>& signed_in) {
  if (!signed_in || signed_in->empty()) throw PackKeyError(ErrorKind::refused, std::string(SIGN_IN_FIRST));
  const std::string key = read_key(source);
  const KeyNote note{.account = *signed_in, .key_sha256 = seal::sha256_hex(key)};
  try {
    make_private_dir(account_folder);
    write_private(account_folder / KEY_FILE, key + "\n");
    write_private(account_folder / NOTE_FILE, note_bytes(note));
  } catch (const PackKeyError&) {
    throw;
  } catch (...) {
    const std::exception& e = caught_expected();
    throw PackKeyError(ErrorKind::system, std::string(CANNOT_KEEP) + e.what());
  }
  return note;
}

std::optional<std::string> kept_for(const std::optional<fs::path>& account_folder) noexcept {
  if (!account_folder) return std::nullopt;
  try {
    const nlohmann::json note = strict_json(read_plain_file_within(*account_folder / NOTE_FILE, STATE_FILE_MAX));
    if (!note.is_object() || note.size() != 2) return std::nullopt;
    const auto account = note.find("account");
    const auto digest = note.find("key_sha256");
    if (account == note.end() || digest == note.end() || !account->is_string() || !digest->is_string()) {
      return std::nullopt;
    }
    const std::string& who = account->get_ref<const std::string&>();
    if (who.empty() || digest->get_ref<const std::string&>().empty()) return std::nullopt;
    // The kept key is the program's own file: a link at its name is not followed.
    const std::string key = key_in(*account_folder / KEY_FILE, false);
    if (seal::sha256_hex(key) != digest->get_ref<const std::string&>()) return std::nullopt;
    return who;
  } catch (...) {
    // Promised never to throw: a fault here, even a bug, would end the program rather than
    // reach a caller's top, so it counts as no usable key.
    return std::nullopt;
  }
}

std::optional<fs::path> usable(const std::optional<fs::path>& account_folder,
                               const std::optional<std::string>& signed_in) noexcept {
  if (!account_folder || !signed_in || signed_in->empty()) return std::nullopt;
  if (kept_for(account_folder) != signed_in) return std::nullopt;
  try {
    return *account_folder / KEY_FILE;
  } catch (...) {
    // Promised never to throw, like kept_for: only memory running out can land here.
    return std::nullopt;
  }
}

void remove(const fs::path& account_folder) {
  for (const fs::path& name : {fs::path(KEY_FILE), fs::path(NOTE_FILE), fs::path(std::string(KEY_FILE) + ".tmp"),
                               fs::path(std::string(NOTE_FILE) + ".tmp")}) {
    std::error_code ec;
    fs::remove(account_folder / name, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      throw PackKeyError(ErrorKind::system, "the pack key could not be removed: " + ec.message());
    }
  }
}

}  // namespace desktop::pack
