#include "seal/witness/pin_files.h"

#include <cerrno>
#include <system_error>

#include "seal/core/refused.h"
#include "seal/evidence/pin_record.h"
#include "seal/evidence/pins_folder.h"
#include "seal/platform/beneath.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/platform/whole_file.h"

namespace seal {

std::string stem_of(const Json& record) {
  const std::string at = record.at("at").get<std::string>();  // YYYY-MM-DDTHH:MM:SS.ffffffZ
  if (at.size() != 27) throw Refused("a pin's time must be a store time, not " + at);
  return "pin-" + at.substr(0, 4) + at.substr(5, 2) + at.substr(8, 2) + "T" + at.substr(11, 2) + at.substr(14, 2) +
         at.substr(17, 2) + at.substr(20, 6) + "Z";
}

std::string pin_bytes(const Json& record) { return canonical_bytes(record); }

Json send_record(const Json& record) {
  Json out = record;
  out.erase("checkpoint");
  return out;
}

std::string send_bytes(const Json& record) { return canonical_bytes(send_record(record)); }

namespace {

// The process number in the name of a temporary file this file's writer makes
// (".<name>.json.<number>.tmp"), or none for any other name.
std::optional<long> writer_of(const std::string& name) {
  if (!name.starts_with(".pin-") || !name.ends_with(".tmp")) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(0, name.size() - 4);
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || !rest.substr(0, dot).ends_with(".json")) return std::nullopt;
  const std::string_view digits = rest.substr(dot + 1);
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::stol(std::string(digits));
}

// Takes away the temporary files that writers killed partway left in folder: those of
// processes that no longer run. A writer still at work keeps its own.
void clear_leftovers(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const std::string& name : folder_entry_names(folder, ec)) {
    const std::optional<long> writer = writer_of(name);
    if (!writer || *writer == process_number() || !process_gone(*writer)) continue;
    std::error_code ignored;
    std::filesystem::remove(folder / name, ignored);
  }
}

}  // namespace

void create_new_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  // Written whole under a temporary name beside it, then given its name only where nothing
  // stands: a process killed partway leaves no torn file under a pin's name, only a
  // leftover temporary file that no reader of the folder takes for a pin, and that the next
  // writer here takes away.
  clear_leftovers(path.parent_path());
  const std::filesystem::path temporary =
      path.parent_path() / ("." + path.filename().string() + "." + std::to_string(process_number()) + ".tmp");
  const std::string refusal =
      path.filename().string() + " was not made as a new plain file with one name, so nothing was written";
  {
    // Only this process has its number, so anything at the temporary name is the leftover of
    // an earlier process that had it and was cut off.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    UniqueFd fd = open_new(temporary, mode);
    if (!made_here(fd.get(), temporary)) throw Refused(refusal);
    try {
      // The mode is meant exactly, whatever the process's umask left of it.
      set_file_mode(fd.get(), mode);
      write_all_and_sync(fd.get(), bytes);
      fd.close_checked();
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw;
    }
  }
  if (const int error = place_new_name(temporary, path); error != 0) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    // EEXIST tells the caller the name is taken, as the exclusive create of the name did.
    throw std::system_error(error, std::generic_category(), "cannot name " + path.string());
  }
  sync_folder(path.parent_path());
}

std::filesystem::path write_pointer(const std::filesystem::path& pins_folder, const std::string& pin_name,
                                    std::string_view pin_file_bytes) {
  const std::filesystem::path pointer = pointer_path(pins_folder);
  WholeFileOptions options;
  options.mode = 0644;
  options.replace_link = true;  // the pointer is replaced by the move, never written through
  options.clear_temporary = [](const std::filesystem::path& left) { std::filesystem::remove(left); };
  write_whole_file(pointer, pointer_bytes(pin_name, pin_file_bytes), options);
  return pointer;
}

std::optional<std::filesystem::path> ensure_pointer(const std::filesystem::path& pins_folder) {
  const std::filesystem::path pointer = pointer_path(pins_folder);
  try {
    if (look(pointer)) return std::nullopt;  // right or wrong, the checks say which
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  const std::optional<std::string> newest = newest_by_name(pins_folder);
  if (!newest) return std::nullopt;
  const PinsRead read = read_pins_hashed(pins_folder, *newest);
  bool readable = false;
  for (const PinEntry& entry : read.entries) readable = readable || (entry.name == *newest && entry.record);
  if (!readable) return std::nullopt;
  try {
    // The pin was read within its bound just now; read again, it gets the same bound, and a
    // file that grew past it in between gets no pointer.
    const std::string bytes = read_plain_file(pins_folder / *newest, MAX_PIN_FILE_BYTES + 1);
    if (bytes.size() > MAX_PIN_FILE_BYTES) return std::nullopt;
    return write_pointer(pins_folder, *newest, bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace seal
