/*
 * Builds the support report as one text and readies it for the clipboard. report puts the header
 * fields first, then two log sections; section fetches each log's last lines through tail and
 * shows them through the rule passed in. One RedactFrom, made at the start of report, serves the
 * fields that need redaction. For copying, copy_to_clipboard hands the UTF-16 form to the system,
 * while page_copy_script wraps the same text as a script call for the page.
 */
#include "desktop/pelorin_desktop/support/support_report.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/core/release.h"
#include "desktop/pelorin_desktop/history/light_lines.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/platform/clipboard.h"
#include "desktop/pelorin_desktop/platform/file_end.h"
#include "desktop/pelorin_desktop/platform/user_database.h"
#include "desktop/pelorin_desktop/support/log_lines.h"
#include "desktop/pelorin_desktop/support/report_fields.h"
#include "desktop/pelorin_desktop/support/support_words.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::support {
namespace {

namespace fs = std::filesystem;

// This text is a promise to the reader of what the report holds, so a field or section added to
// report has to be named here too. The compiler's name is taken from runtime_name so that it
// matches the label further down.
std::string promise() {
  return "This report holds only: the time it was made; the app's and the seal's versions; the system's name and "
         "version; the " +
         runtime_name() +
         " build; the install type; the light's color, and its reason only where it is one known to name no file; "
         "whether the seal door is there, and its version; whether a witness is set up, and its key id only; the "
         "last lines of the seal log, as times, row numbers, sizes and who wrote each row; and the last lines of the "
         "light's history, as times, the light's colors with the same reasons, and when the app opened, was still "
         "open and closed. It holds no note names and no note text: every file name reads <a note>. It holds no "
         "keys, no tokens, no paths and not your user name.";
}

std::string made_text(TimePoint now) {
  using namespace std::chrono;
  // floor goes to the earlier day, so what is left over is never negative and gives the time of
  // day. Seconds are dropped, not rounded: 09:05:59 is written 09:05.
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<minutes>(now - day)};
  // A four-digit year gives 20 characters and the closing NUL, as in "2026-12-17 09:05 UTC", well
  // within the 40.
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d UTC", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
  return text;
}

// A log's section lines, each shown through its rule.
template <typename Shown>
void section(std::vector<std::string>& out, Engine* engine, std::string_view rel, Shown shown) {
  const auto add = [&](const std::string& line) { out.push_back("  " + line); };
  // Each way out adds one line in brackets, so a section is never left blank without a reason.
  if (engine == nullptr) return add("(there is no engine folder)");
  std::optional<std::vector<std::string>> lines;
  try {
    lines = tail(engine->root() / fs::path(std::string(rel)), LOG_LINES);
  } catch (...) {
    // Only the kind of failure is written, since a filesystem error's message can carry the full
    // path.
    const std::exception& failure = caught_expected();
    const bool system = dynamic_cast<const std::system_error*>(&failure) != nullptr;
    return add(std::string("(could not be read: ") + (system ? "a system error" : "a failure to read") + ")");
  }
  // A missing file and an empty one are told apart: no value means no file, an empty list means
  // there was nothing in it.
  if (!lines) return add("(no file yet)");
  if (lines->empty()) return add("(empty)");
  // The check for control characters comes before the log's own rule, so such a line is replaced
  // whole and shown never sees it.
  for (const std::string& line : *lines) add(holds_control(line) ? std::string(UNREADABLE) : shown(line));
}

}  // namespace

ComputerFacts this_computer() {
  ComputerFacts facts;
  facts.system = this_system_name();
  // Just the last part of the folder is kept, so "/home/user1" gives "user1". It can differ from
  // the login name, which is why both are collected.
  if (const std::optional<fs::path> home = user_database_home()) facts.names.push_back(home->filename().string());
  facts.names.push_back(login_name());
  return facts;
}

std::optional<std::vector<std::string>> tail(const fs::path& file, std::size_t count) {
  const std::optional<FileEnd> end = read_file_end(file, TAIL_BYTES);
  if (!end) return std::nullopt;
  // The pieces are views into end's bytes, so end has to live until the lines are copied out
  // below.
  std::vector<std::string_view> pieces;
  const std::string_view bytes = end->bytes;
  std::size_t start = 0;
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', start)) {
    pieces.push_back(bytes.substr(start, at - start));
    start = at + 1;
  }
  // The file's own final line feed leaves no piece behind it.
  if (start < bytes.size()) pieces.push_back(bytes.substr(start));
  // When the read began inside the file, the first piece may be half a line and is dropped. The
  // test for no pieces keeps the subtraction below from wrapping under zero.
  std::size_t first = end->cut && !pieces.empty() ? 1 : 0;
  // With 51 pieces, the first one cut and a count of 40, 50 are left, so first moves from 1 to 11
  // and pieces 11 to 50 are kept.
  if (pieces.size() - first > count) first = pieces.size() - count;
  std::vector<std::string> lines;
  for (std::size_t i = first; i < pieces.size(); ++i) {
    // Decoding waits until the lines are split: a line feed byte never falls inside a UTF-8
    // character, so a character cut by the read's start can only be in the first piece, already
    // dropped.
    std::string line = replace_undecodable(pieces[i]);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string report(const ReportInputs& inputs) {
  std::error_code ec;
  // An engine whose folder is gone is treated as no engine from here on, so the witness field and
  // both sections say so alike. The error code keeps this check from throwing.
  Engine* engine = inputs.engine != nullptr && fs::is_directory(inputs.engine->root(), ec) ? inputs.engine : nullptr;
  const RedactFrom from{engine ? std::optional(engine->root()) : std::nullopt, inputs.home, inputs.computer.names};
  std::vector<std::string> lines{std::string(TITLE), "Made: " + made_text(inputs.now), promise(), ""};
  lines.push_back("App: " + std::string(APP_NAME) + " " + std::string(VERSION));
  lines.push_back("Seal: " + seal_version());
  lines.push_back("System: " + system_text(inputs.computer.system, from));
  lines.push_back(runtime_name() + ": " + runtime_text(from));
  lines.push_back("Install: " + install_type(inputs.program));
  lines.push_back("Light: " + light_text(inputs.state));
  lines.push_back("Light's line: " + light_line_text(inputs.line));
  lines.push_back("Door: " + door_text(inputs.program, from));
  lines.push_back("Witness: " + witness_text(engine));
  lines.push_back("");
  lines.push_back(std::string(LOG_FILE) + ", last " + std::to_string(LOG_LINES) + " lines:");
  section(lines, engine, LOG_FILE, [](std::string_view line) { return log_line(line); });
  lines.push_back("");
  lines.push_back(std::string(APP_LOG) + " (the app's own log, the light's history), last " +
                  std::to_string(LOG_LINES) + " lines:");
  section(lines, engine, APP_LOG, [](std::string_view line) { return light_line(line); });
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::u16string clipboard_text(std::string_view text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The carriage return of a pair is skipped and its line feed writes both, so the pair does not
    // become two line ends. "a\r\nb\rc\n" has three line ends before and after.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') {
      lines += "\r\n";
    } else {
      lines += text[i];
    }
  }
  // Undecodable bytes are replaced first, because one left in would make the decoding give no
  // value and the whole text would come out empty.
  const std::u32string points = decode_utf8(replace_undecodable(lines)).value_or(U"");
  std::u16string out;
  for (const char32_t c : points) {
    if (c >= 0x10000) {
      // Points past 0xFFFF need two units: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
      // give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  // Added as a character of its own, so the string's size counts it and a copy by size carries the
  // end mark.
  out += u'\0';
  return out;
}

bool copy_to_clipboard(std::string_view text) { return put_on_clipboard(clipboard_text(text)); }

// Dumping as JSON adds the quotes and escapes quotes, backslashes and line feeds, so the text
// stays one string argument: a"b becomes copyText("a\"b"). The bytes are repaired first because
// dump throws on invalid UTF-8.
std::string page_copy_script(std::string_view text) {
  return "copyText(" + nlohmann::json(replace_undecodable(text)).dump() + ")";
}

}  // namespace desktop::support
