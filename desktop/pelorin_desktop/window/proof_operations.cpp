// The Proof page's bridge operations: the proof bundle into a folder the person picks, the court
// packet and the stamp card at a file the person picks, each place from the system's own dialog
// (never a path from the page), and the stamp card shown in the window. A packet or a card
// that names its PDF has it opened in the system's viewer.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/own_files/output_names.h"
#include "desktop/pelorin_desktop/own_files/packet_refusal.h"
#include "desktop/pelorin_desktop/window/api_pages.h"
#include "desktop/pelorin_desktop/window/system_open.h"

namespace desktop::window {
namespace {

constexpr std::string_view PROOF_NONE = "No proof bundle was made: ";
const std::vector<FileType> ZIP_FILES{{"Zip file (*.zip)", "*.zip"}};
const std::vector<FileType> PDF_FILES{{"PDF file (*.pdf)", "*.pdf"}};

// The note's name when the page gave a non-empty text; none otherwise.
std::optional<std::string> named(const Args& args) {
  const nlohmann::json rel = args.at(0);
  if (!rel.is_string() || rel.get_ref<const std::string&>().empty()) return std::nullopt;
  return rel.get<std::string>();
}

Answer cancelled(const std::string& error) {
  Answer answer = refusal(error);
  answer["cancelled"] = true;
  return answer;
}

// The PDF an output names, opened in the system's viewer: the answer says whether it was taken.
Answer opened(Api& api, Answer answer) {
  const auto pdf = answer.find("pdf");
  if (!answer.is_object() || pdf == answer.end() || !pdf->is_string() || pdf->get_ref<const std::string&>().empty())
    return answer;
  const std::filesystem::path file(pdf->get<std::string>());
  answer["opened"] = api.settings().open_file ? api.settings().open_file(file) : open_file(file);
  return answer;
}

Answer make_proof(Api& api, const Args&) {
  WebWindow* window = api.window();
  if (window == nullptr) return refusal(std::string(PROOF_NONE) + "the window is not ready.");
  Picked picked;
  try {
    picked = window->pick_folder();
  } catch (const WindowFailure& e) {
    return refusal(std::string(PROOF_NONE) + "the folder picker failed: " + e.what());
  }
  if (picked.empty()) return cancelled("No folder was picked, so no proof bundle was made.");
  return api.controller().make_proof(picked.front());
}

Answer make_packet(Api& api, const Args& args) {
  const std::string prefix(PACKET_REFUSAL_START);
  const std::optional<std::string> rel = named(args);
  if (!rel) return refusal(prefix + "no sealed file was named.");
  if (const std::optional<std::string> refused = packet_refusal(*rel)) {
    Answer answer = refusal(*refused);
    answer["not_a_note"] = true;
    return answer;
  }
  WebWindow* window = api.window();
  if (window == nullptr) return refusal(prefix + "the window is not ready.");
  Picked picked;
  try {
    picked = window->pick_save_file(packet_name(*rel, api.controller().clock().now()), ZIP_FILES);
  } catch (const WindowFailure& e) {
    return refusal(prefix + "the save dialog failed: " + e.what());
  }
  if (picked.empty()) return cancelled("No place was picked, so no court packet was made.");
  return opened(api, api.controller().make_packet(*rel, picked.front()));
}

Answer make_stamp(Api& api, const Args& args) {
  const std::optional<std::string> rel = named(args);
  if (!rel) return refusal(std::string(STAMP_REFUSAL_START) + "no note was named.");
  return api.controller().make_stamp(*rel);
}

Answer stamp_pdf(Api& api, const Args& args) {
  const std::string prefix(STAMP_REFUSAL_START);
  const std::optional<std::string> rel = named(args);
  if (!rel) return refusal(prefix + "no note was named.");
  if (const std::optional<std::string> refused = packet_refusal(*rel)) {
    Answer answer = refusal(as_stamp_refusal(*refused));
    answer["not_a_note"] = true;
    return answer;
  }
  WebWindow* window = api.window();
  if (window == nullptr) return refusal(prefix + "the window is not ready.");
  Picked picked;
  try {
    picked = window->pick_save_file(stamp_name(*rel, api.controller().clock().now()), PDF_FILES);
  } catch (const WindowFailure& e) {
    return refusal(prefix + "the save dialog failed: " + e.what());
  }
  if (picked.empty()) return cancelled("No place was picked, so no stamp card was written.");
  return opened(api, api.controller().stamp_pdf(*rel, picked.front()));
}

}  // namespace

void add_proof_operations(OperationTable& table) {
  table.add("make_proof", make_proof);
  table.add("make_packet", make_packet);
  table.add("make_stamp", make_stamp);
  table.add("stamp_pdf", stamp_pdf);
}

}  // namespace desktop::window
