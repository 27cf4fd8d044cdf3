#pragma once
// The small rules and helpers of the library a program shares with it: how a text value is
// shown in a sentence, digests, strict UTF-8, store times, the clean form of a note path and
// the namespace rule. Each is the library's own function, declared here as it is.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace seal {

// The quoted form of a text value, as sentences show note paths, member names and keys.
std::string quoted(std::string_view text);
// The text with every character that is not printable shown as its escape, without quotes.
std::string printable(std::string_view text);
// The lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);
// The same fed in pieces, for bytes read in blocks: the library's own hash, so a program that
// hashes files loads no other library for it.
class Sha256Pieces {
 public:
  Sha256Pieces();
  ~Sha256Pieces();
  Sha256Pieces(const Sha256Pieces&) = delete;
  Sha256Pieces& operator=(const Sha256Pieces&) = delete;
  void update(const void* data, std::size_t size);
  // The lower-case hex digest of everything fed since the start or the last digest; then
  // starts again.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// Bytes that are UTF-8 with no overlong form, no surrogate and nothing above U+10FFFF.
bool is_strict_utf8(std::string_view bytes);

// A moment as the store keeps it: UTC, to the microsecond.
using Moment = std::chrono::sys_time<std::chrono::microseconds>;
// The store's time form, "%Y-%m-%dT%H:%M:%S.%fZ".
std::string format_ts(Moment moment);
// Whether the text is in that form and names a real moment.
bool valid_ts(std::string_view text);
// The moment; refused (seal::Refused) for text in any other form.
Moment parse_ts(std::string_view text);

// The note path in clean form (relative, "/" separators, "." parts and doubled slashes
// folded away); refused for an absolute or empty path, a ".." part or a drive.
std::string clean_path(std::string_view path);
// clean_path for a note about to be written; also refuses a name ending ".sealtmp".
std::string note_path(std::string_view path);
// Why a clean note path breaks the one-name rule (a colon, a reserved character, a trailing
// dot or blank, a reserved device name), or none.
std::optional<std::string> portable_problem(std::string_view clean);

// Text of 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen that starts
// with a letter or a digit.
bool is_namespace(std::string_view text);

}  // namespace seal
