/*
 * Places and prepares the key the switch uses, in a folder beside the engine folder. ensure_key
 * works in a fixed order: make_folder vets and creates the folder, the key's place is examined,
 * and keygen runs only when nothing is there. Problems end in refuse with a sentence for the
 * person. The client is reached through a ClientRunner, which client_runner makes from run_client
 * and a search setting.
 */
#include "desktop/pelorin_desktop/witness_switch/key_folder.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/witness_client/client_said.h"
#include "desktop/pelorin_desktop/witness_switch/switch_words.h"
#include "seal/platform/link_test.h"

namespace desktop::pins {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void no_folder(const fs::path& folder) { refuse(no_folder_line(folder.string())); }

// The key id on a line "key_id " and 64 lower-case hex characters of standard output.
std::optional<std::string> key_id_line(const ClientRun& run) {
  constexpr std::string_view LEAD = "key_id ";
  for (const std::string_view line : python_lines(run.out)) {
    if (line.size() == LEAD.size() + 64 && line.substr(0, LEAD.size()) == LEAD && lower_hex64(line.substr(LEAD.size())))
      return std::string(line.substr(LEAD.size()));
  }
  return std::nullopt;
}

}  // namespace

fs::path key_folder(const fs::path& engine_root, System system) {
  // The folder is a sibling of the engine root: /opt/x/engine leads to a folder in /opt/x. The
  // root must come without a trailing separator, since parent_path of "/opt/x/engine/" is
  // "/opt/x/engine".
  return engine_root.parent_path() / key_folder_name(system);
}

fs::path key_file(const fs::path& engine_root, System system) { return key_folder(engine_root, system) / KEY_NAME; }

std::string where_line(const fs::path& engine_root, System system) {
  return where_key_line(key_file(engine_root, system).string()) + std::string(ADMINS);
}

void make_folder(const fs::path& folder, System system) {
  // Both the folder and its parent are tested before anything is created, so a link in either
  // place is refused before make_private_dir runs.
  if (seal::is_link(folder.parent_path()) || seal::is_link(folder)) no_folder(folder);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(folder, ec);
  // A missing folder can set ec too and is the normal first case; any other error means its state
  // is unknown.
  if (ec && ec != std::errc::no_such_file_or_directory) no_folder(folder);
  if (fs::exists(status) && !fs::is_directory(status)) no_folder(folder);
  try {
    make_private_dir(folder);
  } catch (const Error&) {
    no_folder(folder);
  }
  if (system != System::windows) {
    // Replacing the mode also narrows a folder that already existed with wider permissions. It is
    // skipped on Windows, which has no such mode bits.
    fs::permissions(folder, static_cast<fs::perms>(PRIVATE_MODE), fs::perm_options::replace, ec);
    if (ec) no_folder(folder);
  }
}

ClientRunner client_runner(const guard::SearchSetting& search) {
  // The setting is captured by copy, so the runner can outlive the argument it was made from.
  return [search](const std::vector<std::string>& words, const Arguments& arguments, double limit) {
    return run_client(words, arguments, limit, search);
  };
}

std::optional<std::string> ensure_key(const fs::path& engine_root, const std::vector<std::string>& words,
                                      const ClientRunner& run, System system) {
  const fs::path folder = key_folder(engine_root, system);
  make_folder(folder, system);
  const fs::path key = folder / KEY_NAME;
  if (seal::is_link(key)) no_folder(folder);
  std::error_code ec;
  const fs::file_type there = fs::symlink_status(key, ec).type();
  // The type none means the status could not be read. It must be caught before the next test,
  // which would otherwise take it for an existing key.
  if (there == fs::file_type::none) no_folder(folder);
  // An empty result means a key was already there and was left as it is; an id comes back only for
  // a key made by this call.
  if (there != fs::file_type::not_found) return std::nullopt;
  ClientRun made;
  try {
    made = run(words, switch_keygen_arguments(key), KEYGEN_SECONDS);
  } catch (const PinTimedOut&) {
    refuse(std::string(TOO_LONG));
  } catch (...) {
    caught_expected();
    refuse(std::string(NO_PROGRAM));
  }
  const std::optional<std::string> id = key_id_line(made);
  // A key counts as made only when the exit code is 0, the file exists and the id was printed; a
  // file without a printed id is refused too.
  if (made.exit_code != 0 || fs::symlink_status(key, ec).type() == fs::file_type::not_found || !id)
    refuse(no_key_line(folder.string()));
  return id;
}

}  // namespace desktop::pins

namespace desktop::pins {

// The opener comes from the caller, and whatever it throws passes through.
void open_folder(const std::filesystem::path& folder, const FolderOpener& opener) { opener(folder); }

}  // namespace desktop::pins
