#include "seal/evidence/log_checkpoint.h"

#include <vector>

#include "seal/contract/contract_fields.h"
#include "seal/core/utf8.h"
#include "seal/evidence/signed_note.h"

namespace seal {
namespace {

bool plain_decimal(std::string_view text, std::size_t most) {
  if (text.empty() || text.size() > most) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool time_form(std::string_view t) {
  static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  if (t.size() != shape.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (shape[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != shape[i]) return false;
  return true;
}

struct Adoption {
  std::uint64_t size = 0;
  std::string root_text;
};

// The adoption line's parts when it has the form; its root is not decoded here.
std::optional<Adoption> adoption_form(std::string_view line) {
  constexpr std::string_view head = "adopted at size ";
  if (line.substr(0, head.size()) != head) return std::nullopt;
  line.remove_prefix(head.size());
  const std::size_t comma = line.find(", root ");
  if (comma == std::string_view::npos || !plain_decimal(line.substr(0, comma), 19)) return std::nullopt;
  Adoption a;
  a.size = std::stoull(std::string(line.substr(0, comma)));
  line.remove_prefix(comma + 7);
  const std::size_t at = line.find(", at ");
  if (at == std::string_view::npos) return std::nullopt;
  a.root_text = std::string(line.substr(0, at));
  if (a.root_text.size() != 44 || a.root_text[43] != '=') return std::nullopt;
  for (std::size_t i = 0; i < 43; ++i) {
    const char c = a.root_text[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
      return std::nullopt;
  }
  line.remove_prefix(at + 5);
  if (line.size() < 20 || !time_form(line.substr(0, 20)) || line.substr(20, 5) != ", by ") return std::nullopt;
  const std::string_view who = line.substr(25);
  if (who.empty() || who.size() > 200 || who.front() == ' ' || who.back() == ' ') return std::nullopt;
  for (char c : who)
    if (c < 0x20 || c > 0x7e) return std::nullopt;
  return a;
}

}  // namespace

std::string adoption_line(std::uint64_t size, std::string_view root, std::string_view at, std::string_view by) {
  const std::string line = "adopted at size " + std::to_string(size) + ", root " + b64(root) + ", at " +
                           std::string(at) + ", by " + std::string(by);
  if (!adoption_form(line) || size > 9999999999999999999ull || root.size() != HASH_LEN)
    throw NoteRefused("adoption", "cannot be written as an adoption line");
  return line;
}

std::string checkpoint_text(std::string_view origin, std::uint64_t size, std::string_view root,
                            const std::optional<std::string>& extension) {
  std::string text = std::string(origin) + "\n" + std::to_string(size) + "\n" + b64(root) + "\n";
  if (extension) {
    if (!adoption_form(*extension)) throw NoteRefused("adoption", "cannot be written as an adoption line");
    text += *extension + "\n";
  }
  return text;
}

CheckpointRead parse_checkpoint(std::string_view text) {
  if (!is_strict_utf8(text)) throw NoteRefused("checkpoint", "is not UTF-8");
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) {
      pieces.push_back(text.substr(from));
      break;
    }
    pieces.push_back(text.substr(from, lf - from));
    from = lf + 1;
    if (pieces.size() > 6) break;
  }
  if (pieces.size() < 4 || !pieces.back().empty())
    throw NoteRefused("checkpoint", "the text is an origin, a size and a root, each on its own line");
  if (pieces.size() > 5)
    throw NoteRefused("checkpoint", "has more than one extension line; the witness writes one at most");
  std::optional<Adoption> adoption;
  if (pieces.size() == 5) {
    adoption = adoption_form(pieces[3]);
    if (!adoption)
      throw NoteRefused("checkpoint",
                        "has an extension line that is not an adoption line, the only one the witness writes");
    if (unb64(adoption->root_text, "checkpoint").size() != HASH_LEN)
      throw NoteRefused("checkpoint", "the adoption line's root is not 32 bytes");
  }
  CheckpointRead out;
  out.origin = std::string(pieces[0]);
  check_key_name(out.origin, "checkpoint.origin");
  const std::string_view size = pieces[1];
  // Twenty digits are always 2^63 or more; nineteen fit an unsigned 64-bit number.
  if (!plain_decimal(size, 20) || size.size() == 20 || std::stoull(std::string(size)) >= (1ull << 63))
    throw NoteRefused("checkpoint.size", "is a whole number in decimal with no leading zero");
  out.size = std::stoull(std::string(size));
  out.root = unb64(pieces[2], "checkpoint.root");
  if (out.root.size() != HASH_LEN) throw NoteRefused("checkpoint.root", "is 32 bytes");
  if (adoption && adoption->size >= out.size)
    throw NoteRefused("checkpoint", "the adoption line names a size that is not below the checkpoint's own");
  return out;
}

}  // namespace seal
