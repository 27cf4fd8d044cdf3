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

// A note's output written to a file the person picks in the save dialog: the court packet and
// the stamp card's PDF differ only in their words, the file's suggested name and what is made.
struct SavedOutput {
  std::string_view refusal_start;
  std::string_view no_name;
  std::string (*refusal_words)(const std::string&);
  std::string (*suggested)(std::string_view, TimePoint);
  const std::vector<FileType>& types;
  std::string_view cancelled;
  Answer (Controller::*make)(const std::string&, const std::filesystem::path&);
};

Answer save_output(Api& api, const Args& args, const SavedOutput& output) {
  const std::string prefix(output.refusal_start);
  const std::optional<std::string> rel = named(args);
  if (!rel) return refusal(prefix + std::string(output.no_name));
  if (const std::optional<std::string> refused = packet_refusal(*rel)) {
    Answer answer = refusal(output.refusal_words(*refused));
    answer["not_a_note"] = true;
    return answer;
  }
  WebWindow* window = api.window();
  if (window == nullptr) return refusal(prefix + "the window is not ready.");
  Picked picked;
  try {
    picked = window->pick_save_file(output.suggested(*rel, api.controller().clock().now()), output.types);
  } catch (const WindowFailure& e) {
    return refusal(prefix + "the save dialog failed: " + e.what());
  }
  if (picked.empty()) return cancelled(std::string(output.cancelled));
  return opened(api, (api.controller().*output.make)(*rel, picked.front()));
}

Answer make_packet(Api& api, const Args& args) {
  return save_output(
      api, args,
      {PACKET_REFUSAL_START, "no sealed file was named.", [](const std::string& refused) { return refused; },
       packet_name, ZIP_FILES, "No place was picked, so no court packet was made.", &Controller::make_packet});
}

Answer make_stamp(Api& api, const Args& args) {
  const std::optional<std::string> rel = named(args);
  if (!rel) return refusal(std::string(STAMP_REFUSAL_START) + "no note was named.");
  return api.controller().make_stamp(*rel);
}

Answer stamp_pdf(Api& api, const Args& args) {
  return save_output(
      api, args,
      {STAMP_REFUSAL_START, "no note was named.", [](const std::string& refused) { return as_stamp_refusal(refused); },
       stamp_name, PDF_FILES, "No place was picked, so no stamp card was written.", &Controller::stamp_pdf});
}

}  // namespace

void add_proof_operations(OperationTable& table) {
  table.add("make_proof", make_proof);
  table.add("make_packet", make_packet);
  table.add("make_stamp", make_stamp);
  table.add("stamp_pdf", stamp_pdf);
}

}  // namespace desktop::window
