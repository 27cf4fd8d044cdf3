// The Proof page's operations through the bridge: the refusals made before any dialog opens,
// the dialogs closed, failing or answered, the offered names and file types, the PDF handed to
// the system's viewer, and the red light that makes nothing.
#include <gtest/gtest.h>

#include "bridge_page_fixture.h"
#include "desktop/pelorin_desktop/outputs/outputs.h"
#include "desktop/pelorin_desktop/own_files/output_names.h"
#include "desktop/pelorin_desktop/own_files/packet_refusal.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using window::Answer;

class ProofBridgeTest : public BridgePageTest {};

TEST_F(ProofBridgeTest, ANameThatIsNoNoteIsRefusedBeforeAnyDialog) {
  connect();
  Controller controller(page_inputs());
  const auto api = bridge(controller);
  const std::string own = *packet_refusal("engine.json");
  struct Case {
    const char* op;
    nlohmann::json rel;
    std::string error;
    bool not_a_note;
  };
  const std::vector<Case> cases{
      {"make_packet", "", "No court packet was made: no sealed file was named.", false},
      {"make_packet", nullptr, "No court packet was made: no sealed file was named.", false},
      {"make_packet", 5, "No court packet was made: no sealed file was named.", false},
      {"make_packet", "engine.json", own, true},
      {"make_packet", "SEAL_HEAD.JSON", *packet_refusal("SEAL_HEAD.JSON"), true},
      {"stamp_pdf", "", "No stamp was made: no note was named.", false},
      {"stamp_pdf", "engine.json", "No stamp was made: " + own.substr(PACKET_REFUSAL_START.size()), true},
      {"make_stamp", "", "No stamp was made: no note was named.", false},
      {"make_stamp", nlohmann::json::array({"RESUME.md"}), "No stamp was made: no note was named.", false},
  };
  for (const Case& c : cases) {
    Answer expected{{"ok", false}, {"error", c.error}};
    if (c.not_a_note) expected["not_a_note"] = true;
    EXPECT_EQ(api->call(c.op, nlohmann::json::array({c.rel})), expected) << c.op << " " << c.rel;
  }
  // Left out is no name at all.
  EXPECT_EQ(api->call("make_packet", nullptr)["error"], "No court packet was made: no sealed file was named.");
  EXPECT_TRUE(dialogs.asked.empty());

  // With a note named but no window yet, each says so.
  const auto early = bridge(controller, false);
  EXPECT_EQ(early->call("make_proof", nullptr),
            (Answer{{"ok", false}, {"error", "No proof bundle was made: the window is not ready."}}));
  EXPECT_EQ(early->call("make_packet", nlohmann::json::array({"memory/INDEX.md"}))["error"],
            "No court packet was made: the window is not ready.");
  EXPECT_EQ(early->call("stamp_pdf", nlohmann::json::array({"memory/INDEX.md"}))["error"],
            "No stamp was made: the window is not ready.");
}

TEST_F(ProofBridgeTest, ADialogClosedOrFailingMakesNothing) {
  connect();
  Controller controller(page_inputs());
  const auto api = bridge(controller);
  const fs::path out = out_folder();
  const nlohmann::json note = nlohmann::json::array({"memory/INDEX.md"});

  EXPECT_EQ(
      api->call("make_proof", nullptr),
      (Answer{{"ok", false}, {"error", "No folder was picked, so no proof bundle was made."}, {"cancelled", true}}));
  EXPECT_EQ(
      api->call("make_packet", note),
      (Answer{{"ok", false}, {"error", "No place was picked, so no court packet was made."}, {"cancelled", true}}));
  EXPECT_EQ(
      api->call("stamp_pdf", note),
      (Answer{{"ok", false}, {"error", "No place was picked, so no stamp card was written."}, {"cancelled", true}}));

  // The save dialogs offer the output's own name and its one file type.
  ASSERT_EQ(dialogs.asked.size(), 3u);
  EXPECT_EQ(dialogs.asked[0].dialog, "folder");
  EXPECT_EQ(dialogs.asked[1].dialog, "save");
  EXPECT_EQ(dialogs.asked[1].name, packet_name("memory/INDEX.md", clock.now()));
  ASSERT_EQ(dialogs.asked[1].types.size(), 1u);
  EXPECT_EQ(dialogs.asked[1].types[0].name, "Zip file (*.zip)");
  EXPECT_EQ(dialogs.asked[2].name, stamp_name("memory/INDEX.md", clock.now()));
  ASSERT_EQ(dialogs.asked[2].types.size(), 1u);
  EXPECT_EQ(dialogs.asked[2].types[0].name, "PDF file (*.pdf)");

  for (const auto& [op, expected] : {std::pair<std::string, std::string>{
                                         "make_proof", "No proof bundle was made: the folder picker failed: no portal"},
                                     {"make_packet", "No court packet was made: the save dialog failed: no portal"},
                                     {"stamp_pdf", "No stamp was made: the save dialog failed: no portal"}}) {
    dialogs.failure = "no portal";
    EXPECT_EQ(api->call(op, note), (Answer{{"ok", false}, {"error", expected}})) << op;
  }
  EXPECT_TRUE(names_in(out).empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(ProofBridgeTest, TheOutputsGoWherePickedAndTheirPdfsAreOpened) {
  connect();
  Controller controller(page_inputs());
  const auto api = bridge(controller);
  const fs::path out = out_folder();
  const nlohmann::json note = nlohmann::json::array({"memory/INDEX.md"});

  // The page's own argument is never the place: the dialog's pick is.
  dialogs.picks.push_back({out});
  const Answer proof = api->call("make_proof", nlohmann::json::array({"/elsewhere"}));
  ASSERT_EQ(proof["ok"], true) << proof.dump();
  EXPECT_EQ(fs::path(proof["file"].get<std::string>()).parent_path(), out);
  EXPECT_FALSE(proof.contains("opened"));

  dialogs.picks.push_back({out / "packet"});
  const Answer packet = api->call("make_packet", note);
  ASSERT_EQ(packet["ok"], true) << packet.dump();
  EXPECT_EQ(packet["file"], (out / "packet.zip").string());
  EXPECT_EQ(packet["opened"], true);
  ASSERT_TRUE(packet["pdf"].is_string()) << packet.dump();
  EXPECT_TRUE(fs::exists(packet["pdf"].get<std::string>()));

  // A viewer that does not take the card: it is written all the same.
  viewer_takes = false;
  dialogs.picks.push_back({out / "card"});
  const Answer card = api->call("stamp_pdf", note);
  ASSERT_EQ(card["ok"], true) << card.dump();
  EXPECT_EQ(card["pdf"], (out / "card.pdf").string());
  EXPECT_EQ(card["opened"], false);
  EXPECT_TRUE(fs::exists(out / "card.pdf"));
  EXPECT_EQ(opened, (std::vector<fs::path>{packet["pdf"].get<std::string>(), out / "card.pdf"}));

  // The card shown in the window writes nothing and opens no dialog.
  const std::vector<std::string> before = names_in(out);
  const std::size_t asked = dialogs.asked.size();
  const Answer stamp = api->call("make_stamp", note);
  EXPECT_EQ(stamp["ok"], true) << stamp.dump();
  EXPECT_TRUE(stamp["card"].is_string());
  EXPECT_EQ(names_in(out), before);
  EXPECT_EQ(dialogs.asked.size(), asked);

  // A packet that is not kept names no PDF and opens nothing.
  dialogs.picks.push_back({out / "packet.zip"});
  const Answer again = api->call("make_packet", note);
  EXPECT_EQ(again["ok"], false);
  EXPECT_EQ(again["exists"], true) << again.dump();
  EXPECT_FALSE(again.contains("opened"));
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(ProofBridgeTest, WhileTheLightIsRedNoPacketIsMade) {
  connect();
  Controller controller(page_inputs());
  const auto api = bridge(controller);
  put("AGENTS.md", read("AGENTS.md") + "an edit nobody approved\n");
  const fs::path out = out_folder();
  dialogs.picks.push_back({out / "packet"});
  const Answer packet = api->call("make_packet", nlohmann::json::array({"memory/INDEX.md"}));
  EXPECT_EQ(packet["ok"], false);
  EXPECT_EQ(packet["red"], true);
  EXPECT_TRUE(packet["error"].get<std::string>().starts_with(outputs::RED_PACKET)) << packet.dump();
  dialogs.picks.push_back({out / "card"});
  EXPECT_EQ(api->call("stamp_pdf", nlohmann::json::array({"memory/INDEX.md"}))["red"], true);
  EXPECT_TRUE(names_in(out).empty());
  EXPECT_TRUE(opened.empty());
}

// Names and texts that would be markup or script in a page come back as the very same text (the
// store takes no "<", ">" or double quote in a note's name).
TEST_F(ProofBridgeTest, AHostileNotesNameComesBackAsPlainText) {
  connect();
  const std::string rel = "notes/img src=x onerror=alert(1) & 'javascript;void(0)'.md";
  put(rel, "<script>alert('x')</script>\nline two\n");
  seal_now(engine(), rel, read(rel), "person");
  Controller controller(page_inputs());
  const auto api = bridge(controller);
  const fs::path out = out_folder();
  dialogs.picks.push_back({out / "hostile"});
  const Answer packet = api->call("make_packet", nlohmann::json::array({rel}));
  ASSERT_EQ(packet["ok"], true) << packet.dump();
  EXPECT_EQ(packet["path"], rel);
  EXPECT_NE(packet["line"].get<std::string>().find(rel), std::string::npos);
  // The name offered is cut down to what every file system takes.
  EXPECT_EQ(dialogs.asked.back().name, packet_name(rel, clock.now()));
  EXPECT_EQ(dialogs.asked.back().name.find(' '), std::string::npos);
}

}  // namespace
}  // namespace desktop::testing
