/*
 * Answers from the /proc link to the running program, the seal library's random source and the
 * process's SIGPIPE setting.
 */
#include <csignal>

#include "mcp_door/seal_door/platform/own_process.h"
#include "seal/platform/random_source.h"

namespace door::process {

std::optional<std::filesystem::path> program_folder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return std::nullopt;
  return self.parent_path();
}

std::string random_hex(std::size_t count) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Rounds up, as a byte gives two characters: for a count of 5, 3 bytes make 6 characters and the
  // resize drops the last.
  const std::string bytes = seal::secure_random_bytes((count + 1) / 2);
  std::string out;
  for (unsigned char b : bytes) {
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  out.resize(count);
  return out;
}

void no_signal_on_closed_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace door::process
