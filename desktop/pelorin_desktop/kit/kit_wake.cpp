// The wake: the look printed as a screen or one line, written to WAKE.md, and the wake point
// moved to where the records stand while no record problem stands.
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/kit/kit_files.h"
#include "desktop/pelorin_desktop/kit/kit_ops.h"
#include "desktop/pelorin_desktop/kit/wake_point.h"

namespace fs = std::filesystem;

namespace desktop::kit {

// Takes one look and uses it for the screen, the line and the wake point, so the point marks just
// what was shown. Failures to write WAKE.md or move the point become notes, and the result is
// still returned.
WakeResult wake(const fs::path& folder, const Printer& print, bool record, const std::optional<std::string>& accept,
                bool one_line_mode, const KitSettings& settings, const Clock& clock) {
  WakeResult out{.look = look(folder, settings, clock)};
  out.lines = screen(out.look);
  out.line = one_line(out.look);
  // Silent in one-line mode, so a harness reads a single line and nothing else.
  const auto note = [&](const std::string& text) {
    if (!one_line_mode) print(text);
  };
  if (one_line_mode) {
    print(out.line);
  } else {
    for (const std::string& line : out.lines) print(line);
  }
  std::error_code ec;
  if (fs::is_directory(kit_dir(folder), ec)) {
    std::string text = "# Pelorin wake\n\n";
    for (const std::string& line : out.lines) text += line + "\n";
    try {
      put_file(kit_dir(folder) / WAKE_MD, text);
    } catch (...) {
      const std::exception& e = caught_expected();
      note(std::string("(the wake note WAKE.md could not be written: ") + e.what() + ")");
    }
  }
  if (!record) return out;
  const Look& seen = out.look;
  // Moving the point over a record problem would make the damaged state the new baseline, so it
  // needs a person's reason.
  if (!seen.record_reasons.empty() && !accept) {
    note(
        "(the wake point was not moved: a record problem stands; a person who has looked moves it with pelorin wake "
        "FOLDER --accept-record \"reason\")");
    return out;
  }
  if (!seen.settings_read) return out;
  // Nothing sealed and no earlier point: there is no position worth recording.
  if (seen.memory_rows.empty() && seen.rules_rows.empty() && !seen.last) return out;
  try {
    const fs::path wake_store = store_dir(folder, WAKE_STORE);
    // The sync comes first and is sealed under the person's word. The accepted point row then
    // follows it, which is what makes wake_rows_problems pass over the row just before.
    if (accept && !seen.record_reasons.empty() && something_at(wake_store / LEDGER)) {
      sealed_by(wake_store, std::string(BY_PERSON), {}, settings).sync(*accept);
    }
    move_point(folder, seen.memory_rows, seen.rules_rows, accept, settings);
  } catch (const seal::Error& e) {
    note(std::string("(the wake point could not be moved: ") + e.what() + ")");
  } catch (const std::system_error& e) {
    note(std::string("(the wake point could not be moved: ") + e.what() + ")");
  } catch (const Error& e) {
    note(std::string("(the wake point could not be moved: ") + e.what() + ")");
  }
  return out;
}

}  // namespace desktop::kit
