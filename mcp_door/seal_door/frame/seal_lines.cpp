/*
 * Builds command lines that a shell reads back as exactly the given words, or gives none when a
 * word holds a character the quoting does not cover. SealLines picks the program name and the
 * builder by shell, and both builders test each word before quoting it.
 */
#include "mcp_door/seal_door/frame/seal_lines.h"

#include <string_view>

#include "mcp_door/seal_door/core/words.h"

namespace door {
namespace {

// U+2018 to U+201B in UTF-8: E2 80 98 to E2 80 9B.
bool holds_curly_quote(std::string_view word) {
  // The first two bytes are shared by other punctuation, so the third decides: E2 80 99 is a curly
  // quote, E2 80 94, a dash, is not. The search then goes on behind it.
  for (std::size_t at = word.find("\xe2\x80"); at != std::string_view::npos; at = word.find("\xe2\x80", at + 1))
    if (at + 2 < word.size()) {
      const auto third = static_cast<unsigned char>(word[at + 2]);
      if (third >= 0x98 && third <= 0x9b) return true;
    }
  return false;
}

// No command line carries a NUL in a word: the system ends the word there.
bool holds_nul(std::string_view word) { return word.find('\0') != std::string_view::npos; }

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string posix_quoted(const std::string& word) {
  // Without the quotes an empty word would vanish from the line and shift the arguments after it.
  if (word.empty()) return "''";
  bool bare = true;
  for (char c : word) {
    if (!ascii_alnum(c) && std::string_view("_-./,:=+%@").find(c) == std::string_view::npos) {
      bare = false;
      break;
    }
  }
  if (bare) return word;
  // Nothing can be escaped inside POSIX single quotes, so a quote closes the string, stands in
  // double quotes and opens it again: it's becomes 'it'"'"'s'.
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\"'\"'";
    else
      out += c;
  }
  return out + "'";
}

// PowerShell's rule, where a quote inside single quotes is doubled: it's becomes 'it''s'.
std::string single_quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string powershell_word(const std::string& word) {
  bool bare = !word.empty() && word != "--";
  // Narrower than the POSIX set: a dot or comma already brings quotes, so v1.2 is written 'v1.2'.
  for (char c : word) bare = bare && (ascii_alnum(c) || c == '-');
  return bare ? word : single_quoted(word);
}

}  // namespace

LineShell line_shell() {
#ifdef _WIN32
  return LineShell::powershell;
#else
  return LineShell::posix;
#endif
}

const char* shell_word(LineShell shell) { return shell == LineShell::powershell ? "powershell" : "posix"; }

std::optional<std::string> posix_line(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (holds_curly_quote(word) || holds_nul(word)) return std::nullopt;
    // An empty line means no word came before, as even an empty word adds two quotes.
    if (!out.empty()) out += ' ';
    out += posix_quoted(word);
  }
  return out;
}

std::optional<std::string> powershell_line(const std::string& program, const std::vector<std::string>& words) {
  auto unsafe = [](const std::string& word) {
    return holds_curly_quote(word) || holds_nul(word) || word.find('`') != std::string::npos ||
           word.find('$') != std::string::npos;
  };
  if (unsafe(program)) return std::nullopt;
  // PowerShell takes a quoted path alone as a text value; the "&" makes it run.
  std::string out = "& " + single_quoted(program);
  for (const std::string& word : words) {
    if (unsafe(word)) return std::nullopt;
    out += ' ';
    out += powershell_word(word);
  }
  return out;
}

SealLines::SealLines(std::optional<std::filesystem::path> program_folder, LineShell shell) : shell_(shell) {
  const char* name = shell == LineShell::powershell ? "seal.exe" : "seal";
  program_ = program_folder ? (*program_folder / name).string() : std::string(name);
}

std::optional<std::string> SealLines::seal_line(const std::vector<std::string>& words) const {
  if (shell_ == LineShell::powershell) return powershell_line(program_, words);
  // For POSIX the program is simply the first word and passes the same tests and quoting.
  std::vector<std::string> all{program_};
  all.insert(all.end(), words.begin(), words.end());
  return posix_line(all);
}

std::string SealLines::check_line(const std::string& verb, const std::filesystem::path& file) const {
  if (auto line = seal_line({verb, file.string()})) return *line;
  return std::string(NO_SAFE_LINE);
}

}  // namespace door
