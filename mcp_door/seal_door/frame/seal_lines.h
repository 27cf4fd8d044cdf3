#pragma once
// The seal command lines the door prints for a person to paste: every argument quoted for the
// shell the line is for, or no line at all when an argument cannot be quoted safely there (a
// curly quote that some shells take for a plain one, a NUL, which ends a word of any command
// line; in PowerShell also the backtick and the dollar sign).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace door {

enum class LineShell { posix, powershell };

// The shell the lines are for: PowerShell where the door runs on Windows, else a POSIX shell.
LineShell line_shell();
// "powershell" or "posix".
const char* shell_word(LineShell shell);

// A POSIX shell line of the words (the program's words first), each quoted by the shell's
// rule; none when any word holds one of U+2018 to U+201B or a NUL.
std::optional<std::string> posix_line(const std::vector<std::string>& words);
// A PowerShell line: "&", the program's path quoted, then each word, bare when it is only
// ASCII letters, digits and hyphens and not "--", else quoted; none when the program or any
// word holds one of U+2018 to U+201B, a NUL, a backtick or a dollar sign.
std::optional<std::string> powershell_line(const std::string& program, const std::vector<std::string>& words);

// The lines for the seal program beside the door's own program file.
class SealLines {
 public:
  // program_folder: the folder holding the door's program (none: the seal program is looked
  // for on the search path by its bare name).
  SealLines(std::optional<std::filesystem::path> program_folder, LineShell shell);
  LineShell shell() const { return shell_; }
  // A whole seal command line for the argument words, or none.
  std::optional<std::string> seal_line(const std::vector<std::string>& words) const;
  // The line that checks an export file with the seal program's verb (verify-proof or
  // verify-bundle), or the sentence NO_SAFE_LINE when there is no line.
  std::string check_line(const std::string& verb, const std::filesystem::path& file) const;

 private:
  std::string program_;
  LineShell shell_;
};

}  // namespace door
