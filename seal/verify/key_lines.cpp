#include "seal/verify/key_lines.h"

#include <algorithm>
#include <cstring>

namespace seal {
namespace {

constexpr std::string_view NAMESPACE_KEY = "\"namespace\"";
constexpr std::string_view WITNESSES_KEY = "\"witnesses\"";
constexpr std::size_t KEY_BYTES = 11;  // both keys, quotes included
static_assert(NAMESPACE_KEY.size() == KEY_BYTES && WITNESSES_KEY.size() == KEY_BYTES);

// Sixteen bytes side by side; the compiler keeps them in one vector register.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t BLOCK = 16;

Block load(const char* at) {
  Block b;
  std::memcpy(&b, at, BLOCK);
  return b;
}

bool any(Block b) {
  std::uint64_t low = 0, high = 0;
  std::memcpy(&low, &b, 8);
  std::memcpy(&high, reinterpret_cast<const char*>(&b) + 8, 8);
  return (low | high) != 0;
}

std::int64_t lane_sum(Block b) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < BLOCK; ++i) sum += b[i];
  return sum;
}

std::int64_t line_feeds(const char* from, const char* to) { return std::count(from, to, '\n'); }

bool key_at(std::string_view bytes, std::size_t at) {
  if (at + KEY_BYTES > bytes.size()) return false;
  const std::string_view here = bytes.substr(at, KEY_BYTES);
  return here == NAMESPACE_KEY || here == WITNESSES_KEY;
}

}  // namespace

std::vector<KeyLine> switch_key_lines(std::string_view bytes, std::int64_t& lines) {
  std::vector<KeyLine> found;
  const char* d = bytes.data();
  const std::size_t n = bytes.size();
  // Line feeds before `pos`: `counted`, plus the lanes of `tally` not yet added to it.
  std::int64_t counted = 0;
  Block tally{};
  int blocks = 0;
  const Block lf = Block{} + '\n';
  // A block's candidates: "namespace" has 'm' 3 and 'p' 6 bytes after its opening quote,
  // "witnesses" 'w' 1 and 'n' 4 bytes after it; both pairs are rare in rows, hex included.
  const Block m = Block{} + 'm', p = Block{} + 'p', w = Block{} + 'w', en = Block{} + 'n';
  std::size_t pos = 0;
  auto take = [&](std::size_t at, std::int64_t before) {
    // The line holding the key at `at`, whose start lies `before` line feeds into the bytes.
    std::size_t start = bytes.rfind('\n', at);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = n;
    found.push_back(KeyLine{before, start, end});
    return end + 1;
  };
  while (pos + BLOCK + KEY_BYTES <= n) {
    const Block candidates = static_cast<Block>((load(d + pos + 3) == m) & (load(d + pos + 6) == p)) |
                             static_cast<Block>((load(d + pos + 1) == w) & (load(d + pos + 4) == en));
    if (any(candidates)) [[unlikely]] {
      std::size_t hit = std::string_view::npos;
      for (std::size_t j = 0; j < BLOCK && hit == std::string_view::npos; ++j)
        if (candidates[j] && key_at(bytes, pos + j)) hit = pos + j;
      if (hit != std::string_view::npos) {
        std::size_t start = bytes.rfind('\n', hit);
        start = start == std::string_view::npos ? 0 : start + 1;
        // No line feed lies between a start before pos and pos itself.
        const std::int64_t before = counted + lane_sum(tally) + (start > pos ? line_feeds(d + pos, d + start) : 0);
        pos = take(hit, before);
        counted = before + 1;
        tally = Block{};
        blocks = 0;
        continue;
      }
    }
    tally -= static_cast<Block>(load(d + pos) == lf);
    if (++blocks == 255) {  // a lane counts at most 255 before it is added up
      counted += lane_sum(tally);
      tally = Block{};
      blocks = 0;
    }
    pos += BLOCK;
  }
  counted += lane_sum(tally);
  // The last few bytes, plainly.
  while (pos < n) {
    const std::size_t at = std::min(bytes.find(NAMESPACE_KEY, pos), bytes.find(WITNESSES_KEY, pos));
    if (at == std::string_view::npos) break;
    std::size_t start = bytes.rfind('\n', at);
    start = start == std::string_view::npos || start < pos ? pos : start + 1;
    const std::int64_t before = counted + line_feeds(d + pos, d + start);
    pos = take(at, before);
    counted = before + 1;
  }
  if (pos < n) counted += line_feeds(d + pos, d + n);
  lines = counted;
  return found;
}

}  // namespace seal
