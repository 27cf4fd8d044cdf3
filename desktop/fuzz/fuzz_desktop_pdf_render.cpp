// Any bytes as the texts of a PDF (split at each "||"): the writer refuses them as not
// printable, or makes a file whose cross-reference table points at every object it holds and
// whose strings never end early, so no text can add or end an object or a stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/pdf/pdf_render.h"
#include "desktop/pelorin_desktop/pdf/pdf_text.h"

namespace {

std::vector<std::string> texts_of(const std::string& bytes) {
  std::vector<std::string> texts;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = bytes.find("||", from);
    texts.push_back(bytes.substr(from, at - from));
    if (at == std::string::npos) return texts;
    from = at + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string pdf;
  try {
    pdf = desktop::pdf::render(texts_of(bytes));
  } catch (const desktop::pdf::NotPrintable&) {
    return 0;
  }
  if (!pdf.starts_with("%PDF-1.4\n") || !pdf.ends_with("\n%%EOF\n")) std::abort();
  // The table's offset and its entries: each object starts where the table says.
  const std::size_t start = pdf.rfind("startxref\n");
  if (start == std::string::npos) std::abort();
  const std::size_t table = std::stoul(pdf.substr(start + 10));
  if (pdf.compare(table, 7, "xref\n0 ") != 0) std::abort();
  const std::size_t count = std::stoul(pdf.substr(table + 7));
  std::size_t entry = pdf.find('\n', table + 7) + 1 + 20;
  for (std::size_t n = 1; n < count; ++n, entry += 20) {
    const std::size_t offset = std::stoul(pdf.substr(entry, 10));
    const std::string head = std::to_string(n) + " 0 obj\n";
    if (pdf.compare(offset, head.size(), head) != 0) std::abort();
    // A page's content stream: its length ends it exactly at its "endstream".
    const std::size_t dict = offset + head.size();
    if (pdf.compare(dict, 11, "<< /Length ") != 0) continue;
    const std::size_t length = std::stoul(pdf.substr(dict + 11));
    const std::size_t body = pdf.find(" >>\nstream\n", dict) + 11;
    if (pdf.compare(body + length, 18, "\nendstream\nendobj\n") != 0) std::abort();
  }
  return 0;
}
