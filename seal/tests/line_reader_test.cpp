// Reading a file a line at a time within a bound: lines as they are, a line past the bound cut
// to it and passed over up to its LF, and the place of every line in the file.
#include "seal/platform/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "scratch_folder.h"
#include "seal/platform/file_io.h"
#include "seal/platform/unique_fd.h"

namespace seal::testing {
namespace {

struct Seen {
  std::string bytes;
  bool ends_in_lf, too_long;
  std::int64_t start, end;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> lines_of(const ScratchFolder& scratch, const std::string& text, std::size_t max) {
  const std::filesystem::path file = scratch.path() / "lines";
  write_text(file, text);
  UniqueFd fd(open_file(file, O_RDONLY));
  LineReader reader(fd.get(), max);
  std::vector<Seen> out;
  while (const auto line = reader.next())
    out.push_back({std::string(line->bytes), line->ends_in_lf, line->too_long, line->start, line->end});
  return out;
}

TEST(LineReader, LinesWithinTheBoundComeWholeAndLongerOnesCutWithTheirPlaceKept) {
  ScratchFolder scratch;
  struct Case {
    std::string text;
    std::vector<Seen> lines;
  };
  const std::string long_line = std::string(200000, 'x');  // spans several of the reader's pieces
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {{"", true, false, 0, 1}}},
      {"ab\ncd", {{"ab", true, false, 0, 3}, {"cd", false, false, 3, 5}}},
      {"abcd\nabcde\n\n", {{"abcd", true, false, 0, 5}, {"abcd", true, true, 5, 11}, {"", true, false, 11, 12}}},
      {long_line + "\nok\n" + long_line,
       {{"xxxx", true, true, 0, 200001}, {"ok", true, false, 200001, 200004}, {"xxxx", false, true, 200004, 400004}}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(scratch, c.text, 4), c.lines) << c.text.substr(0, 20);
}

}  // namespace
}  // namespace seal::testing
