#include "mcp_door/seal_door/core/shown_text.h"

#include "seal/public/helpers.h"

namespace door {
namespace {

// The length of the longest start of text, at most most bytes, that ends at a character's
// edge: a cut never lands inside a UTF-8 sequence (an escape is all ASCII, so this also keeps
// an escape whole only by never starting a cut within text that is not yet escaped).
std::size_t edge_at_or_before(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  std::size_t at = most;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) --at;
  return at;
}

// The length of the longest start of escaped text of at most most bytes that does not end
// inside an escape.
std::size_t escape_edge(std::string_view escaped, std::size_t most) {
  std::size_t at = edge_at_or_before(escaped, most);
  // An escape is a backslash and at most nine more characters; a backslash within that reach
  // of the cut that starts an escape running past it moves the cut before it.
  const std::size_t reach = at < 10 ? 0 : at - 10;
  for (std::size_t i = at; i-- > reach;) {
    if (escaped[i] != '\\') continue;
    const char kind = i + 1 < escaped.size() ? escaped[i + 1] : '\0';
    const std::size_t length = kind == 'x' ? 4 : kind == 'u' ? 6 : kind == 'U' ? 10 : 1;
    if (i + length > at) at = i;
    break;
  }
  return at;
}

}  // namespace

std::string shown(std::string_view text) { return seal::printable(text); }

std::string shown_cut(std::string_view text, std::size_t most) {
  // Past most bytes nothing is shown, so nothing past them (and a character's worth more) is
  // read: a value of many megabytes costs no more than a short one.
  const bool longer = text.size() > most;
  std::string escaped = shown(text.substr(0, edge_at_or_before(text, longer ? most + 4 : most)));
  if (!longer && escaped.size() <= most) return escaped;
  escaped.resize(escape_edge(escaped, most));
  return escaped + "...";
}

}  // namespace door
