// The pages check's own steps over a set-up, connected folder whose RESUME.md changed while the
// program was closed: I Approve back to green, a rule that blocks and counts, the Log's newest
// row and the Memory page, and a proof bundle the seal's own check passes.
#include <filesystem>
#include <string>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/rules/rules_file.h"
#include "desktop/pelorin_desktop/rules/text_check.h"
#include "desktop/pelorin_desktop/self_test/scratch_folder.h"
#include "desktop/pelorin_desktop/self_test/self_test.h"
#include "seal/public/helpers.h"
#include "seal/public/seal.h"

namespace desktop::self_testing {
namespace {

namespace fs = std::filesystem;

// Must occur in the blocked draft below and not in the clean one.
constexpr std::string_view RULE = "circle back";
constexpr std::string_view RULE_REASON = "the self test says so";
constexpr std::int64_t BUNDLE_CADENCE = 60;

// Fails with the answer it got unless the answer holds.
void expect_answer(bool holds, const nlohmann::ordered_json& answer) { expect(holds, answer.dump()); }

// A missing key, or a value such as the text "true", counts as not true. The contains test must
// come before the lookup, because reading a missing key from a const object is undefined.
bool is_true(const nlohmann::ordered_json& answer, const char* key) {
  return answer.is_object() && answer.contains(key) && answer[key] == true;
}

// Gives empty text when the status is missing, so the comparison with green fails and the whole
// answer is shown.
std::string state_of(const nlohmann::ordered_json& answer) {
  if (!answer.is_object() || !answer.contains("status") || !answer["status"].is_object()) return {};
  return answer["status"].value("state", "");
}

rules::CheckAnswer check_file(Engine& engine, const fs::path& file, const std::string& text) {
  write_text(file, text);
  return rules::check_text(&engine, file);
}

}  // namespace

// Needs the folder as check_pages leaves it: set up, connected, and with RESUME.md changed and not
// approved. The steps build on each other, as the rule added here is the one the drafts are
// checked against and the one whose count is read.
void page_actions(const fs::path& engine_root, const fs::path& home) {
  ScratchEngine engine(engine_root);
  // Drafts and the proof go next to the engine folder, so they do not become changes inside it.
  const fs::path beside = engine_root.parent_path();
  Controller controller({.engine = {&engine, ""}, .home = home});

  // The change waits for the person once this controller has looked; I Approve with what the
  // page would have shown.
  controller.refresh();
  const std::string resume = read_text(engine_root / "RESUME.md");
  // Maps the path to the SHA-256 of the text just read, so the approval names exactly this
  // content.
  const nlohmann::json seen = {{"RESUME.md", seal::sha256_hex(resume)}};
  const nlohmann::ordered_json approved = controller.approve("RESUME.md", nullptr, seen);
  controller.join_auto_pins();
  expect_answer(is_true(approved, "ok") && state_of(approved) == "green", approved);

  const nlohmann::ordered_json added = controller.add_rule(std::string(RULE), std::string(RULE_REASON));
  expect_answer(is_true(added, "ok"), added);
  const rules::CheckAnswer blocked = check_file(engine, beside / "draft-blocked.txt", "I will circle back\n");
  const nlohmann::ordered_json blocked_answer = {{"code", blocked.code}, {"lines", blocked.lines}};
  // The reason given with the rule must come back in the first line; emptiness is tested before
  // front, which needs a line.
  expect_answer(blocked.code == rules::BLOCKED && !blocked.lines.empty() &&
                    blocked.lines.front().find(RULE_REASON) != std::string::npos,
                blocked_answer);
  const rules::CheckAnswer clean = check_file(engine, beside / "draft-clean.txt", "Here is the draft\n");
  const nlohmann::ordered_json clean_answer = {{"code", clean.code}, {"lines", clean.lines}};
  expect_answer(clean.code == rules::OK && clean.lines == std::vector<std::string>{"OK"}, clean_answer);
  const nlohmann::ordered_json rules_page = controller.rules_page();
  // Two drafts were checked and one was blocked, so the count must be 1: the clean draft may not
  // add to it. A missing count reads as 0 and fails.
  expect_answer(is_true(rules_page, "ok") && rules_page["rules"].is_array() && !rules_page["rules"].empty() &&
                    rules_page["rules"][0].value("fired", 0) == 1,
                rules_page);

  const nlohmann::ordered_json timeline = controller.timeline();
  // Row 0 is the newest, and it must be credited to the person, who has just acted through the
  // controller.
  expect_answer(is_true(timeline, "ok") && timeline["rows"].is_array() && !timeline["rows"].empty() &&
                    timeline["rows"][0].value("who", "") == "You",
                timeline);
  const nlohmann::ordered_json memory = controller.memory();
  expect_answer(is_true(memory, "ok") && is_true(memory, "complete"), memory);

  const fs::path proof = beside / "proof";
  fs::create_directories(proof);
  const nlohmann::ordered_json made = controller.make_proof(proof);
  expect_answer(is_true(made, "ok") && made.contains("file") && made["file"].is_string(), made);
  // Reads the bundle back from the file that was written, so the proof is judged by the seal's own
  // check and not by make_proof's answer.
  const seal::Checked checked =
      seal::verify_bundle(made["file"].get<std::string>(), seal::VerifyBundleArgs{.cadence = BUNDLE_CADENCE});
  // Collects the check's lines and problems beforehand, so that a failure shows why the bundle did
  // not pass.
  nlohmann::ordered_json checked_answer = {{"manifest_ok", checked.manifest_ok}, {"lines", checked.lines}};
  checked_answer["problems"] = nlohmann::ordered_json::array();
  for (const seal::Problem& problem : checked.problems) checked_answer["problems"].push_back(problem.line());
  expect_answer(checked.passed(), checked_answer);
}

}  // namespace desktop::self_testing
