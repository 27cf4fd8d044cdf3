// Any bytes as one ledger line: the reader never fails, a line read in the fixed form is
// exactly the text form of its row, and every readable row's text can be written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "seal/ledger/ledger_row.h"
#include "seal/ledger/text_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  seal::LineRead read = seal::parse_line_body(line);
  if (read.placeholder()) {
    if (read.text_without_chain || read.row != read.unreadable->stand_in()) std::abort();
    read.unreadable->stand_in_text();  // the replaced text always has a text form
    return 0;
  }
  const std::string text = seal::canonical(read.row);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (read.fixed != (text == line)) std::abort();
  if (seal::parse_line_body(text).row != read.row) std::abort();
  auto [whole, without] = seal::row_texts(read.row);
  if (whole != text || without != *read.text_without_chain) std::abort();
  return 0;
}
