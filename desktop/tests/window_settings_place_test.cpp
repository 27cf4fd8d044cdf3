// The Settings place's bridge operations over a real controller: the Witness card's six as the
// Controller answers them, the account's operations with the pack key's file only ever from the
// system's dialog, the old-versions choice and its card, and the support report copied without
// its text ever coming back in the answer.
#include <gtest/gtest.h>

#include <fstream>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/account_page/account_page.h"
#include "desktop/pelorin_desktop/old_versions/old_versions.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "headless_window.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using window::Answer;
using window::Api;
using Json = nlohmann::json;

// A window whose dialogs and script runs fail, as a window library can.
class SettingsFailingWindow : public window::WebWindow {
 public:
  // Showing, hiding, closing and loading do nothing here, so a test using this window meets a
  // failure only from a script run or a dialog.
  void show() override {}
  void hide() override {}
  void destroy() override {}
  // The copy test expects the exception's type in the answer, not this text.
  void run_script(const std::string&) override { throw window::WindowFailure("the page is gone"); }
  void load_html(const std::string&) override {}
  void load_file(const fs::path&) override {}
  // Every dialog throws the same text, and the pack key test looks for that text at the end of the
  // line it gets back.
  window::Picked pick_folder() override { throw window::WindowFailure("no portal"); }
  window::Picked pick_open_file(const std::vector<window::FileType>&) override {
    throw window::WindowFailure("no portal");
  }
  window::Picked pick_save_file(const std::string&, const std::vector<window::FileType>&) override {
    throw window::WindowFailure("no portal");
  }
  bool confirm(const std::string&, const std::string&) override { throw window::WindowFailure("no portal"); }
};

class SettingsPlaceTest : public ControllerGuardTest {
 protected:
  // Taken before and after refused calls, so a refusal that still added a row is caught even when
  // its answer looks right.
  std::size_t row_count() const { return rows().size(); }
};

// Wrong values are sent one argument at a time, and after the refusals the test looks for
// leftovers: added rows, a settings file or a key file.
TEST_F(SettingsPlaceTest, TheWitnessCardsOperationsReachTheControllerWithTheirArguments) {
  Controller controller(inputs());
  Api api(controller);
  const Answer card = api.call("witness_info", Json::array());
  ASSERT_EQ(card["ok"], true) << card.dump();
  EXPECT_EQ(card["set_up"], false);
  EXPECT_EQ(card["key"], (home.path() / "pelorin-witness.key").string());

  const std::size_t before = row_count();
  // Both save_witness calls send this same id, so only the address and the key's path differ
  // between them.
  const std::string id(64, 'a');
  // Each argument in its place: the address is checked first, the key's place after it.
  EXPECT_EQ(api.call("save_witness", Json::array({"ftp://x", "pelorin-witness", "/tmp/k.key", id})),
            (Answer{{"ok", false}, {"error", "the witness address must start with http:// or https://"}}));
  // This address gets past the scheme check that stopped the call above, while the key's path now
  // lies inside the engine folder. Only the refusal itself is checked here, not its wording.
  const Answer inside =
      api.call("save_witness", Json::array({"https://w.example", "pelorin-witness", (root() / "k.key").string(), id}));
  EXPECT_EQ(inside["ok"], false);
  EXPECT_EQ(row_count(), before);
  EXPECT_FALSE(fs::exists(root() / "pinning.json"));

  // The switch takes a JSON true or false only: a word, a number or null is refused instead of
  // being read as on or off.
  for (const Json& word : {Json("yes"), Json(1), Json(nullptr)})
    EXPECT_EQ(api.call("witness_switch", Json::array({word})), (Answer{{"ok", false}, {"error", "say on or off"}}));
  // The expected folder sits beside the engine folder, not in it, hence the parent path.
  const fs::path key_folder = root().parent_path() / "pelorin-key";
  EXPECT_EQ(api.call("open_key_folder", Json::array())["error"],
            "The key's folder is not there yet: " + key_folder.string() + ". Turn Pin to our witness on first.");
  const Answer key = api.call("make_witness_key", Json::array({"pelorin-witness", (root() / "mine.key").string()}));
  EXPECT_EQ(key["ok"], false);
  EXPECT_TRUE(key["error"].get<std::string>().starts_with("No key was made: ")) << key.dump();
  EXPECT_FALSE(fs::exists(root() / "mine.key"));
}

// One Api goes through four states in order: no window, a dialog with no pick waiting, a dialog
// with a pick, and a window whose dialogs throw. Each later state relies on the set_window call or
// the queued pick just before it.
TEST_F(SettingsPlaceTest, ThePackKeyComesOnlyFromTheDialog) {
  Controller controller(inputs());
  Api api(controller);
  EXPECT_EQ(api.call("account_available", Json::array()), (Answer{{"show", false}}));
  // No window has been set yet, so the call is refused before a dialog could open. The account
  // operations put their message under "line", where the witness ones use "error".
  const Answer no_window = api.call("account_add_pack_key", Json::array({"/etc/passwd"}));
  EXPECT_EQ(no_window, (Answer{{"ok", false}, {"line", "The pack key was not added: the window is not ready."}}));

  HeadlessSystem system;
  const std::unique_ptr<window::WebWindow> shown = system.create({}, {});
  // The Api is given a plain pointer and the unique_ptr keeps the window, so the window must live
  // for as long as calls may use it.
  api.set_window(shown.get());
  // Closed without a choice: the path the page passed is never used.
  const Answer cancelled = api.call("account_add_pack_key", Json::array({"/etc/passwd"}));
  EXPECT_EQ(cancelled,
            (Answer{{"ok", false}, {"line", "No file was picked, so no pack key was added."}, {"cancelled", true}}));
  // A file picked goes to the account page, which refuses it here: no account is signed in.
  const fs::path picked = home.path() / "pack.key";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the call reads it.
  std::ofstream(picked) << "not a key";
  system.record->picks.push_back({picked});
  const Answer added = api.call("account_add_pack_key", Json::array());
  EXPECT_EQ(added["ok"], false) << added.dump();
  EXPECT_TRUE(added["line"].get<std::string>().starts_with("The pack key was not added")) << added.dump();

  SettingsFailingWindow failing;
  api.set_window(&failing);
  // The whole answer is compared, so a failed dialog must not carry the "cancelled" flag that a
  // closed one does.
  EXPECT_EQ(api.call("account_add_pack_key", Json::array()),
            (Answer{{"ok", false}, {"line", "The pack key was not added: the file picker failed: no portal"}}));
}

TEST_F(SettingsPlaceTest, TheAccountsOperationsAnswerTheAccountPageAndNeverThePassword) {
  Controller controller(inputs());
  Api api(controller);
  const std::string password = "correct horse 7 <img src=x onerror=alert(1)>";
  // Kept in call order, because the check after the loop reads the first one, account_info's.
  std::vector<Answer> answers;
  for (const auto& [name, args] :
       std::vector<std::pair<std::string, Json>>{{"account_info", Json::array()},
                                                 {"account_sign_in", Json::array({"ana@example.org", password})},
                                                 {"account_code", Json::array({"493817"})},
                                                 {"account_switch_code", Json::array()},
                                                 {"account_cancel", Json::array()},
                                                 {"account_sign_out", Json::array()},
                                                 {"account_pack_key", Json::array()},
                                                 {"account_remove_pack_key", Json::array()},
                                                 {"account_pins", Json::array()},
                                                 {"account_create", Json::array()}}) {
    answers.push_back(api.call(name, args));
    EXPECT_TRUE(answers.back().is_object()) << name;
    // Searching for the first words alone also finds a password that was cut short or had its
    // markup changed on the way back.
    EXPECT_EQ(answers.back().dump().find("correct horse"), std::string::npos) << name;
    EXPECT_EQ(answers.back().dump().find("493817"), std::string::npos) << name;
  }
  // No service is set up for this engine folder: the view says so.
  EXPECT_EQ(answers[0]["none"], account_page::NO_SERVICE) << answers[0].dump();
}

TEST_F(SettingsPlaceTest, TheOldVersionsChoiceIsKeptOnlyForTrueOrFalse) {
  Controller controller(inputs());
  Api api(controller);
  const Answer card = api.call("old_versions", Json::array());
  EXPECT_EQ(card["forever"], false);
  EXPECT_EQ(card["title"], "Old versions");
  for (const Json& word : {Json("true"), Json(1), Json(nullptr)}) {
    // The refused value is quoted as JSON, so the text "true" ends the message with its quotation
    // marks, while 1 and null appear bare.
    EXPECT_EQ(api.call("set_old_versions", Json::array({word})),
              (Answer{{"ok", false},
                      {"error",
                       "The choice was not saved: keep old versions forever is on or off, not " + word.dump() + "."}}));
  }
  // Checked before the accepted call, since that one is expected to save a choice.
  EXPECT_FALSE(fs::exists(root() / "jobs" / "old-versions.json"));
  const Answer kept = api.call("set_old_versions", Json::array({true}));
  ASSERT_EQ(kept["ok"], true) << kept.dump();
  EXPECT_TRUE(kept["line"].get<std::string>().starts_with("Kept.")) << kept.dump();
  EXPECT_EQ(kept["forever"], true);
  EXPECT_EQ(kept["title"], "Old versions");
  EXPECT_EQ(api.call("old_versions", Json::array())["forever"], true);
  // Read straight from the engine folder as well, which shows the choice was stored and not merely
  // echoed by the page's operation.
  EXPECT_TRUE(old_versions::read_choice(&engine()).forever);

  // With no engine the inputs carry a reason instead, and that reason must end the error the page
  // gets.
  ControllerInputs none = inputs();
  none.engine = {nullptr, "no profile folder"};
  Controller without(std::move(none));
  Api bare(without);
  EXPECT_EQ(bare.call("old_versions", Json::array()),
            (Answer{{"ok", false}, {"error", "could not find the engine folder: no profile folder"}}));
}

TEST_F(SettingsPlaceTest, TheSupportReportIsCopiedByThePageAndOnlyItsLinesAreAnswered) {
  Controller controller(inputs());
  Api api(controller);
  EXPECT_EQ(api.call("copy_support_report", Json::array()),
            (Answer{{"ok", false}, {"error", "No report was copied: the window is not ready."}}));

  HeadlessSystem system;
  const std::unique_ptr<window::WebWindow> shown = system.create({}, {});
  api.set_window(shown.get());
  const Answer copied = api.call("copy_support_report", Json::array());
  ASSERT_EQ(copied["ok"], true) << copied.dump();
  EXPECT_EQ(copied["by_page"], true);
  // Exactly three fields are allowed, so the report's text cannot slip back to the page under a
  // further name.
  ASSERT_EQ(copied.size(), 3u) << copied.dump();
  ASSERT_EQ(system.record->scripts.size(), 1u);
  const std::string& script = system.record->scripts.front();
  // The script is copyText( then a JSON string then a closing bracket. The opening takes 9
  // characters and the bracket 1, so the string is size minus 10 characters from position 9. For
  // copyText("a\n"), with the line break escaped, that is 15 characters in all and 5 for the
  // quoted string. Parsing it undoes the escapes.
  EXPECT_TRUE(script.starts_with("copyText(")) << script;
  // The report went to the page as one JSON string; the answer counts its line breaks.
  const std::string report = Json::parse(script.substr(9, script.size() - 10)).get<std::string>();
  EXPECT_TRUE(report.starts_with("Pelorin support report\n")) << report;
  EXPECT_EQ(copied["lines"], std::count(report.begin(), report.end(), '\n'));

  SettingsFailingWindow failing;
  api.set_window(&failing);
  // This window throws from run_script, so the refusal comes after the report was handed over for
  // copying, and the answer holds neither "lines" nor "by_page".
  EXPECT_EQ(api.call("copy_support_report", Json::array()),
            (Answer{{"ok", false}, {"error", "No report was copied: the window could not copy it (WindowFailure)."}}));
}

}  // namespace
}  // namespace desktop::testing
