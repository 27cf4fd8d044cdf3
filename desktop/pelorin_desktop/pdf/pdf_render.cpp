/*
 * Builds a PDF 1.4 file in one string. render() gets the pages and the picture, turns each page
 * into drawing operators, then appends objects to a PdfFile, which numbers them in the order they
 * are opened. References are computed before the objects they name exist, so that order is fixed:
 * catalog, page tree, font, a page and its content for each page, and the picture last.
 */
#include "desktop/pelorin_desktop/pdf/pdf_render.h"

#include <cstdio>

#include "desktop/pelorin_desktop/pdf/pdf_text.h"
#include "desktop/pelorin_desktop/pdf/png_image.h"

namespace desktop::pdf {
namespace {

// The file as it grows, with where each object began.
class PdfFile {
 public:
  // The second line is a PDF comment of bytes above 127, which tells programs that move the file
  // to treat it as binary.
  PdfFile() { bytes_ = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"; }

  // Opens the next object; its body follows, then close_object().
  void open_object() {
    // An object's number is its place in offsets_, from 1. The offset is taken before the number
    // is written, since the cross-reference table must point at its first digit.
    offsets_.push_back(bytes_.size());
    bytes_ += std::to_string(offsets_.size());
    bytes_ += " 0 obj\n";
  }
  void close_object() { bytes_ += "\nendobj\n"; }
  void object(std::string_view body) {
    open_object();
    bytes_ += body;
    close_object();
  }
  // A stream object: the dictionary's entries before /Length, then the data.
  void stream(std::string_view entries, std::string_view data) {
    open_object();
    bytes_ += "<< ";
    bytes_ += entries;
    bytes_ += "/Length ";
    // The length covers the data alone; the line feed before endstream is not counted.
    bytes_ += std::to_string(data.size());
    bytes_ += " >>\nstream\n";
    bytes_ += data;
    bytes_ += "\nendstream";
    close_object();
  }

  std::string finish() && {
    const std::size_t table = bytes_.size();
    // Entry 0, the head of the free list, counts too: 9 objects give a size of 10.
    const std::string size = std::to_string(offsets_.size() + 1);
    bytes_ += "xref\n0 " + size + "\n0000000000 65535 f \n";
    char entry[32];
    for (const std::size_t offset : offsets_) {
      // Each entry must be exactly 20 bytes, the trailing space included, because readers find
      // entry n by multiplying.
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
      bytes_ += entry;
    }
    bytes_ += "trailer\n<< /Size " + size + " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> offsets_;
};

void append_string(std::string& out, std::string_view piece) {
  out.push_back('(');
  for (const char c : piece) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) throw NotPrintable();
    // A bare parenthesis or backslash would change where the literal string ends, so a(b is
    // written as (a\(b).
    if (c == '\\' || c == '(' || c == ')') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back(')');
}

std::string page_content(const std::vector<std::string>& lines, bool with_picture) {
  // The first baseline is the page height less the margin and the font size: 792 - 54 - 8.5 =
  // 729.5. The operators repeat FONT_SIZE, LEADING and MARGIN as plain text, so a change to those
  // must be made here too.
  std::string content = "BT /F1 8.5 Tf 11 TL 54 729.5 Td\n";
  for (const auto& line : lines) {
    append_string(content, line);
    content += " Tj T*\n";
  }
  content += "ET\n";
  // The 72 point square ends at the top and right margins: 612 - 54 - 72 = 486 and 792 - 54 - 72 =
  // 666.
  if (with_picture) content += "q 72 0 0 72 486 666 cm /Im1 Do Q\n";
  return content;
}

}  // namespace

std::string render(const std::vector<std::string>& texts, std::optional<std::string_view> png) {
  const auto pages = pages_of(texts);
  std::optional<PngImage> picture;
  if (png) picture = png_image(*png);
  // Every piece is checked before the file is begun, so a refusal never leaves half a file.
  std::vector<std::string> contents;
  contents.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) contents.push_back(page_content(pages[i], picture && i == 0));

  // Page i is object 4 + 2i and its content 5 + 2i. Two pages take 4 to 7, which makes the picture
  // 8.
  const std::size_t picture_object = 4 + 2 * pages.size();
  PdfFile file;
  file.object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) kids += ' ';
    kids += std::to_string(4 + 2 * i) + " 0 R";
  }
  file.object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  file.object("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string resources = "/Font << /F1 3 0 R >>";
    if (picture && i == 0) resources += " /XObject << /Im1 " + std::to_string(picture_object) + " 0 R >>";
    file.object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + resources + " >> /Contents " +
                std::to_string(5 + 2 * i) + " 0 R >>");
    file.stream("", contents[i]);
  }
  if (picture) {
    const std::string w = std::to_string(picture->width);
    // Predictor 15 tells the reader that each row starts with its PNG filter byte. Colors, bits
    // and columns must match the picture's rows, which holds because png_image() takes only 8 bit
    // RGB.
    file.stream("/Type /XObject /Subtype /Image /Width " + w + " /Height " + std::to_string(picture->height) +
                    " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 "
                    "/Colors 3 /BitsPerComponent 8 /Columns " +
                    w + " >> ",
                picture->data);
  }
  return std::move(file).finish();
}

}  // namespace desktop::pdf
