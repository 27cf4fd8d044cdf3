// The door: the one way an agent writes a memory file of its own folder and has it sealed.
#include <algorithm>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/kit/kit_files.h"
#include "desktop/pelorin_desktop/kit/kit_ops.h"

namespace fs = std::filesystem;

namespace desktop::kit {

// Seals text as the new content of rel, or throws KitError. Every refusal comes before put_file,
// so a refused call leaves the live file as it was. Returns the new row, or none when the seal had
// nothing to write.
std::optional<seal::Row> write(const fs::path& folder, const std::string& rel, const std::string& text,
                               const KitSettings& settings) {
  const KitConfig config = read_config(folder);
  std::string path;
  try {
    path = seal::note_path(rel);
  } catch (...) {
    const std::exception& e = caught_expected();
    throw KitError(e.what());
  }
  const fs::path rules_store = store_dir(folder, RULES_STORE);
  const std::vector<seal::Row> rules_rows = store_rows(rules_store).value_or(std::vector<seal::Row>{});
  const std::vector<std::string> sealed_rules = sealed_paths(rules_rows);
  // Two tests are needed: the names match on the last part alone, at whatever depth, while the
  // sealed paths also catch a rules file whose name is not in the settings.
  if (is_rules_path(path, rules_names(config)) ||
      std::find(sealed_rules.begin(), sealed_rules.end(), path) != sealed_rules.end()) {
    throw KitError(shown(path) +
                   " is a standing rules file; a person changes it and approves with pelorin rules approve FOLDER "
                   "--reason TEXT");
  }
  if (path == KIT_DIR || path.starts_with(std::string(KIT_DIR) + "/")) {
    throw KitError(shown(path) + " is the kit's own; it is not memory");
  }
  if (auto why = link_problem(folder, path)) throw KitError(shown(*why));
  if (!seal::is_strict_utf8(text)) throw KitError(shown(path) + " is not UTF-8 text");

  const fs::path memory_store = store_dir(folder, MEMORY_STORE);
  const fs::path live = folder / path;
  const std::optional<std::string> copy = copy_bytes(memory_store, path);
  std::string bytes;
  const ReadOutcome read = read_plain(live, bytes);
  if (!read.missing) {
    if (read.problem) throw KitError(shown(path) + " " + *read.problem);
    // Writing over a live file that differs from its sealed copy would lose that change before a
    // person saw it. So the door goes on only when file and copy agree, or when neither exists.
    if (!copy || *copy != bytes) {
      throw KitError(shown(path) +
                     " was changed outside the door since it was sealed; a person approves that with pelorin wake "
                     "FOLDER --approve REASON, then write again");
    }
  } else if (copy) {
    throw KitError(shown(path) +
                   " was removed outside the door; a person approves that with pelorin wake FOLDER --approve REASON, "
                   "then write again");
  }
  if (!read.missing && bytes == text) {
    // The file already holds the text; the seal writes nothing for it either.
  } else {
    put_file(live, text);
  }
  // The live file is written first and sealed second, so a failure here leaves the new text on
  // disk without a seal. The message says so, since the caller cannot treat it as a write that
  // never happened.
  try {
    return sealed_by(memory_store, std::string(BY_DOOR), {}, settings).write(path, text);
  } catch (const seal::Error& e) {
    throw KitError(shown(path) + " was written but not sealed: " + e.what());
  }
}

}  // namespace desktop::kit
