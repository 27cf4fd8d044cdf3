/*
 * Writes the exhibit and certification pages as a PDF beside a packet that is already in place,
 * and records in the answer how that went. The texts come from the check of the packet. An
 * expected failure shows only in pdf and pdf_line: ok stays as the caller set it, since the zip is
 * the proof and the PDF is there for print.
 */
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/outputs/outputs.h"
#include "desktop/pelorin_desktop/pdf/pdf_file.h"
#include "desktop/pelorin_desktop/pdf/pdf_text.h"

namespace desktop::outputs {

nlohmann::ordered_json Outputs::packet_pages(nlohmann::ordered_json result,
                                             const std::map<std::string, std::string>& texts,
                                             const std::filesystem::path& packet) const {
  std::filesystem::path pdf = packet;
  // A packet named case.zip gives case.pdf in the same folder.
  pdf.replace_extension(".pdf");
  const auto exhibit = texts.find("EXHIBIT.txt");
  const auto certification = texts.find("CERTIFICATION.txt");
  // Null until write_new has returned, so a path stands here only when the PDF was written.
  result["pdf"] = nullptr;
  if (exhibit == texts.end() || certification == texts.end()) {
    result["pdf_line"] =
        "No PDF of the pages was written: the check did not give back both pages, so they are only in the zip. The "
        "zip is the proof file.";
    return result;
  }
  try {
    pdf::write_new(pdf, {exhibit->second, certification->second});
    result["pdf"] = pdf.string();
    result["pdf_line"] =
        "The exhibit and certification pages, for print, are in " + pdf.string() + ". The zip is the proof file.";
  } catch (const pdf::FileExists&) {
    result["pdf_line"] = "No PDF of the pages was written: a file named " + pdf.string() +
                         " is already there, and it is never written over. The zip is the proof file.";
  } catch (const pdf::NotPrintable& e) {
    result["pdf_line"] = std::string("No PDF of the pages was written: ") + e.what() +
                         ", so the pages are only in the zip. The zip is the proof file.";
  } catch (...) {
    const std::exception& e = caught_expected();
    result["pdf_line"] = "No PDF of the pages was written: it could not be written at " + pdf.string() + " (" +
                         e.what() + "). The zip is the proof file.";
  }
  return result;
}

}  // namespace desktop::outputs
