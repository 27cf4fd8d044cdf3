// The byte search for lines holding a switch key, against a plain line-by-line search.
#include "seal/verify/key_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace seal::testing {
namespace {

// The reference answer: walks the lines and looks for either quoted key, recording a line once
// even if it holds both. The end recorded is the offset of the line feed itself. The bytes must
// end in a line feed; without one lf is npos, lf + 1 wraps to 0 and the walk starts over.
std::vector<KeyLine> plainly(std::string_view bytes, std::int64_t& lines) {
  std::vector<KeyLine> out;
  std::size_t from = 0;
  lines = 0;
  while (from < bytes.size()) {
    const std::size_t lf = bytes.find('\n', from);
    const std::string_view line = bytes.substr(from, lf - from);
    if (line.find("\"namespace\"") != std::string_view::npos || line.find("\"witnesses\"") != std::string_view::npos)
      out.push_back(KeyLine{lines, from, lf});
    ++lines;
    from = lf + 1;
  }
  return out;
}

TEST(KeyLines, FindsWhatALineByLineSearchFinds) {
  // A fixed seed makes every run try the same texts, so a failure can be repeated.
  std::mt19937 random(11);
  // Whole keys mixed with near misses. Pieces can also join into a key: one ending in a quote
  // followed by witnesses" makes a real match, so the expected lines must come from searching the
  // finished text.
  const std::vector<std::string> pieces = {"\"namespace\"",
                                           "\"witnesses\"",
                                           "\"namespac\"",
                                           "witnesses\"",
                                           "\"wxxness\"",
                                           "mmmpppwwnn",
                                           "\n",
                                           "{\"a\":1}",
                                           "0123456789abcdef",
                                           "\"path\":\"memory/a.md\""};
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 120);
    for (int k = 0; k < length; ++k) bytes += pieces[random() % pieces.size()];
    if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
    // Starting at -1 shows up a search that never sets its count.
    std::int64_t fast_lines = -1, plain_lines = -1;
    const std::vector<KeyLine> fast = switch_key_lines(bytes, fast_lines);
    const std::vector<KeyLine> plain = plainly(bytes, plain_lines);
    ASSERT_EQ(fast_lines, plain_lines) << bytes;
    ASSERT_EQ(fast.size(), plain.size()) << bytes;
    for (std::size_t i = 0; i < fast.size(); ++i) {
      EXPECT_EQ(fast[i].index, plain[i].index) << bytes;
      EXPECT_EQ(fast[i].start, plain[i].start) << bytes;
      EXPECT_EQ(fast[i].end, plain[i].end) << bytes;
    }
  }
}

TEST(KeyLines, CountsLinesPastTheLaneLimit) {
  // More than 255 blocks of line feeds between two keys.
  std::string bytes =
      "{\"namespace\":1}\n" + std::string(16 * 300 + 5, '\n') + "{\"witnesses\":1}\n" + std::string(16 * 600, '\n');
  std::int64_t lines = 0;
  const std::vector<KeyLine> found = switch_key_lines(bytes, lines);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].index, 0);
  EXPECT_EQ(found[1].index, 1 + 16 * 300 + 5);
  EXPECT_EQ(lines, 2 + 16 * 300 + 5 + 16 * 600);
}

}  // namespace
}  // namespace seal::testing
