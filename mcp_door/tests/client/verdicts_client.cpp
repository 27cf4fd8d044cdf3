// record_verify through the official MCP client over stores made by the seal programs: the
// verdicts a person meets, the red line and whose step is next, the seal command lines a
// person pastes, and the scope lines.
#include "client_fixture.h"

namespace door_testing {
namespace {

using nlohmann::ordered_json;

class DoorVerdicts : public ClientTest {
 protected:
  fs::path store() const { return scratch / "store"; }
  ordered_json verify(const ordered_json& arguments = ordered_json::object(),
                      const std::map<std::string, std::string>& env = {}) {
    client().start(store(), env);
    const ordered_json result = client().call("record_verify", arguments);
    const ordered_json stopped = client().stop();
    EXPECT_EQ(stopped["stderr"], "");
    EXPECT_EQ(result["isError"], false) << result.dump();
    return structured(result);
  }
  // The line after "<opening>" up to "<ending>" in a person's steps.
  static std::string line_after(const std::string& steps, const std::string& opening, const std::string& ending) {
    const auto start = steps.find(opening);
    if (start == std::string::npos) return "";
    const auto from = start + opening.size();
    return steps.substr(from, steps.find(ending, from) - from);
  }
  static std::vector<std::string> keys(const ordered_json& object) {
    std::vector<std::string> out;
    for (const auto& [key, _] : object.items()) out.push_back(key);
    return out;
  }
};

TEST_F(DoorVerdicts, RowsWithNoPinOnlyWaitAndAFreshPinMakesThemOk) {
  write_note(store(), "a.md", "one");
  write_note(store(), "b.md", "two");
  ordered_json v = verify();
  EXPECT_EQ(v["verdict"], "NO_OUTSIDE_COPY");
  EXPECT_EQ(v["pins_age_seconds"], nullptr);
  EXPECT_EQ(v["outside_copy"], false);
  EXPECT_EQ(v["red_line"].get<std::string>().rfind("Not a change to the record:", 0), 0u);
  EXPECT_EQ(v["namespace"], nullptr);
  EXPECT_EQ(keys(v), (std::vector<std::string>{"verdict", "problems", "pins", "line", "pins_age_seconds",
                                               "outside_copy", "red_line", "namespace", "scope"}));
  EXPECT_TRUE(v["scope"].get<std::string>().ends_with(
      "Newest pin kept on this computer, outside the record: none.\nRows since that pin: there is no pin, so no pin "
      "has seen any of the 2 rows."));
  pin(store(), scratch / "pins");
  v = verify({{"namespace", "a.md"}});
  EXPECT_EQ(v["verdict"], "OK") << v.dump();
  EXPECT_EQ(v["outside_copy"], true);
  EXPECT_GE(v["pins_age_seconds"].get<std::int64_t>(), 0);
  EXPECT_FALSE(v.contains("red_line"));
  EXPECT_EQ(v["note_verdict"], "OK");
  EXPECT_EQ(v["note_line"], "a.md matches its last ledger row, and the chain under it holds");
  EXPECT_TRUE(v["scope"].get<std::string>().ends_with("\nRows since that pin: none."));
}

TEST_F(DoorVerdicts, AnEmptyStoreIsEmptyWithNoRedLine) {
  fs::create_directories(store());
  const ordered_json v = verify();
  EXPECT_EQ(v["verdict"], "EMPTY");
  EXPECT_EQ(v["pins"], "not compared: the store has no rows");
  EXPECT_FALSE(v.contains("red_line"));
  EXPECT_EQ(
      v["scope"],
      "Sealed in this record: nothing yet. The record has no rows.\nNewest pin kept on this computer, outside the "
      "record: none.\nRows since that pin: none to count. Nothing is sealed yet.");
}

TEST_F(DoorVerdicts, ANoteChangedOutsideCallsForAPersonWithLinesThatWork) {
  write_note(store(), "a.md", "one");
  write_note(store(), "it's a note.md", "two");
  write_file(store() / "notes" / "it's a note.md", "changed outside the store");
  ordered_json v = verify({{"namespace", "it's a note.md"}});
  EXPECT_EQ(v["verdict"].get<std::string>().rfind("BROKEN", 0), 0u) << v.dump();
  EXPECT_EQ(v["note_verdict"].get<std::string>().rfind("BROKEN", 0), 0u);
  const std::string red = v["red_line"];
  EXPECT_EQ(red.rfind("This needs a person at this computer: it's a note.md failed its own check: ", 0), 0u) << red;
  EXPECT_TRUE(red.ends_with(" docs/ERRORS.md, FILE_CHANGED, says more.")) << red;
  const std::string steps = v["person_steps"];
  const std::string sync = line_after(steps, "seal it as it is with: ", ", or with new text");
  ASSERT_FALSE(sync.empty()) << steps;
  EXPECT_EQ(sync.rfind(std::string(SEAL_PROGRAM), 0), 0u) << "the seal program beside the door: " << sync;
  // The person pastes the line with their reason: the change is sealed, and the store holds.
  const std::string pasted =
      sync.substr(0, sync.find(" REASON ")) + " 'kept the edit'" + sync.substr(sync.find(" REASON ") + 7);
  const Ran ran = run({"/bin/sh", "-c", pasted});
  EXPECT_EQ(ran.code, 0) << pasted << "\n" << ran.said();
  v = verify({{"namespace", "it's a note.md"}});
  EXPECT_EQ(v["verdict"], "NO_OUTSIDE_COPY") << v.dump();
  EXPECT_EQ(v["note_verdict"], "OK");
}

TEST_F(DoorVerdicts, ABrokenRecordGivesTheLinesThatCheckTheWholeStore) {
  write_note(store(), "a.md", "one");
  write_note(store(), "b.md", "two");
  std::vector<std::string> rows = lines_of(read_file(store() / "ledger.jsonl"));
  auto first = nlohmann::ordered_json::parse(rows[0]);
  first["size"] = 7;
  write_file(store() / "ledger.jsonl", first.dump() + "\n" + rows[1] + "\n");
  const ordered_json v = verify();
  EXPECT_EQ(v["verdict"], "BROKEN at ledger row 0") << v.dump();
  EXPECT_EQ(
      v["red_line"].get<std::string>().rfind("This needs a person at this computer: the record itself is broken: ", 0),
      0u);
  const std::string check = line_after(v["person_steps"], "Check the whole store with: ", ", and against");
  ASSERT_FALSE(check.empty()) << v["person_steps"];
  const Ran ran = run({"/bin/sh", "-c", check});
  EXPECT_NE(ran.code, 0) << ran.said();
  EXPECT_NE((ran.out + ran.err).find("CHAIN_VALUE"), std::string::npos) << ran.said();
}

TEST_F(DoorVerdicts, PinsKeptInsideTheStoreNeverMakeItOk) {
  write_note(store(), "a.md", "one");
  pin(store(), store() / "kept");
  const ordered_json v = verify(ordered_json::object(), {{"SEAL_PINS", (store() / "kept").string()}});
  EXPECT_EQ(v["verdict"], "NO_OUTSIDE_COPY") << v.dump();
  EXPECT_EQ(v["outside_copy"], false);
  EXPECT_NE(v["pins"].get<std::string>().find("a folder inside the store"), std::string::npos);
  EXPECT_TRUE(v["scope"].get<std::string>().find("outside the record: none.") != std::string::npos)
      << "no pin is named when the pins folder is inside the store";
}

}  // namespace
}  // namespace door_testing
