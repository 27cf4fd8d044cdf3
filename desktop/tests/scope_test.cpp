// The scope lines: the renderer against python3's own reading of a table of records
// (scope_vectors.py), pin names and the pins folder, and the engine folder's text with its
// fixed fallbacks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/pelorin_desktop/scope/engine_scope.h"
#include "engine_folder_fixture.h"
#include "mcp_door/seal_door/scope/scope_lines.h"
#include "mcp_door/seal_door/scope/seal_pins.h"
#include "seal/public/seal.h"

namespace desktop {
namespace {

using testing::EngineFolderTest;
namespace ds = door::scope;
namespace fs = std::filesystem;

const nlohmann::json& scope_vectors() {
  static const nlohmann::json vectors = [] {
    std::ifstream in(std::string(DESKTOP_TEST_SOURCE_DIR) + "/data/scope_vectors.json");
    std::stringstream all;
    all << in.rdbuf();
    return nlohmann::json::parse(all.str());
  }();
  return vectors;
}

TEST(ScopeLines, AreTheBytesPythonWorksOut) {
  for (const auto& c : scope_vectors()) {
    std::vector<nlohmann::json> rows(c["rows"].begin(), c["rows"].end());
    std::vector<ds::Pin> pins;
    for (const auto& p : c["pins"]) pins.push_back({p["name"], p["at"], p["n"]});
    EXPECT_EQ(ds::text(rows, pins), c["text"].get<std::string>()) << c.dump();
  }
  EXPECT_EQ(ds::cannot_read_text(),
            "Sealed in this record: the record cannot be read right now.\n"
            "Newest pin kept on this computer, outside the record: not read.\n"
            "Rows since that pin: not counted.");
}

TEST(ScopeLines, PinNames) {
  for (const char* yes : {"pin-1.json", "pin-2026.send.json", "pin-.json"}) EXPECT_TRUE(ds::is_pin_name(yes)) << yes;
  for (const char* no :
       {"pin-x.head.json", "pin-x.complete.json", "pin-x.jsonl", "Pin-x.json", "x-pin-1.json", "pins.newest.json"}) {
    EXPECT_FALSE(ds::is_pin_name(no)) << no;
  }
}

class ScopeFolderTest : public EngineFolderTest {
 protected:
  // Stands in for the seal's pin reader: every .json file but complete files, each with the
  // record this table gives it (none: unreadable).
  std::map<std::string, std::optional<ds::Pin>> records;
  ds::PinFileReader reader = [this](const fs::path& folder) {
    std::vector<ds::PinFile> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (!name.ends_with(".json") || name.ends_with(".complete.json")) continue;
      auto found = records.find(name);
      files.push_back({name, found == records.end() ? std::nullopt : found->second});
    }
    return files;
  };
};

TEST_F(ScopeFolderTest, ReadPinsKeepsReadablePinsThatSawRowsOldestFirst) {
  EXPECT_TRUE(ds::read_pins(root / "pins", reader).empty()) << "no folder";
  put("pins/pin-a.head.json", "{}");
  records["pin-a.head.json"] = ds::Pin{"", "2026-01-05T10:00:00.000000Z", 5};
  EXPECT_TRUE(ds::read_pins(root / "pins", reader).empty()) << "only head files";
  put("pins/pin-zero.json", "{}");
  records["pin-zero.json"] = ds::Pin{"", "2026-01-05T10:00:00.000000Z", 0};
  put("pins/pin-bad.json", "x");
  EXPECT_TRUE(ds::read_pins(root / "pins", reader).empty()) << "a pin of 0 rows and an unreadable one";
  for (const char* name : {"pin-b.json", "pin-c.json", "pin-d.json", "pin-e.json"})
    put(std::string("pins/") + name, "{}");
  records["pin-b.json"] = ds::Pin{"", "2026-01-05T10:00:00.000000Z", 7};
  records["pin-c.json"] = ds::Pin{"", "2026-01-05T10:00:00.000000Z", 9};
  records["pin-d.json"] = ds::Pin{"", "2026-01-05T10:00:00.000000Z", 9};
  records["pin-e.json"] = ds::Pin{"", "2026-01-04T10:00:00.000000Z", 30};
  auto pins = ds::read_pins(root / "pins", reader);
  std::vector<std::string> names;
  for (const auto& pin : pins) names.push_back(pin.name);
  EXPECT_EQ(names, (std::vector<std::string>{"pin-e.json", "pin-b.json", "pin-c.json", "pin-d.json"}));
}

TEST_F(ScopeFolderTest, EngineTextReadsTheLedgerAndThePinsFolder) {
  put("sealed/ledger.jsonl", "");
  EXPECT_EQ(scope::text(engine(), reader),
            "Sealed in this record: nothing yet. The record has no rows.\n"
            "Newest pin kept on this computer, outside the record: none.\n"
            "Rows since that pin: none to count. Nothing is sealed yet.");
  std::string ledger;
  for (int i = 0; i < 340; ++i) {
    ledger += "{\"path\": \"f" + std::to_string(i % 4) + ".md\", \"ts\": \"2026-01-05T10:00:00.000000Z\"}\n";
  }
  put("sealed/ledger.jsonl", ledger);
  put("pins/pin-1.json", "{}");
  put("pins/pin-1.head.json", "{}");
  records["pin-1.json"] = ds::Pin{"", "2026-01-04T09:30:00.000000Z", 320};
  EXPECT_EQ(scope::text(engine(), reader),
            "Sealed in this record: 4 files, 340 rows; the newest is row 339, sealed 2026-01-05 10:00:00 UTC.\n"
            "Newest pin kept on this computer, outside the record: row 319, made 2026-01-04 09:30:00 UTC.\n"
            "Rows since that pin: 20. No pin has seen them.");
  // The same record through the renderer directly gives the same bytes.
  std::vector<nlohmann::json> rows;
  std::istringstream lines(ledger);
  for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
  EXPECT_EQ(scope::text(engine(), reader), ds::text(rows, ds::read_pins(root / "pins", reader)));

  ds::PinFileReader failing = [](const fs::path&) -> std::vector<ds::PinFile> { throw std::runtime_error("no"); };
  EXPECT_EQ(scope::text(engine(), failing), ds::cannot_read_text());
  EXPECT_EQ(scope::text(engine(), {}), scope::NOT_SHOWN);
  fs::remove(root / "sealed" / "ledger.jsonl");
  fs::create_directory(root / "sealed" / "ledger.jsonl");
  EXPECT_EQ(scope::text(engine(), reader), ds::cannot_read_text());
}

// A pin the seal's own pin step made is read back through the seal's pin reader: its rows
// and its time, so the second and third lines count from it; a file that is no pin is left out.
TEST_F(ScopeFolderTest, ThePinsTheSealMakesAreReadThroughItsOwnReader) {
  seal::Store store(root / "sealed");
  for (const char* text : {"one", "two", "three"}) store.write("a.md", text);
  const seal::PinWritten pinned = store.pin(root / "pins");
  const std::int64_t seen = pinned.record["root_n"].get<std::int64_t>();
  store.write("b.md", "four");
  put("pins/pin-9999-not-a-pin.json", "[]");

  const std::vector<ds::Pin> pins = ds::read_pins(root / "pins", ds::seal_pin_reader());
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins[0].name, pinned.path.filename().string());
  EXPECT_EQ(pins[0].n, seen);
  EXPECT_EQ(pins[0].at, pinned.record["at"].get<std::string>());
  const std::string lines = scope::text(engine());
  const std::string since = "Rows since that pin: " + std::to_string(store.rows().size() - seen) + ".";
  EXPECT_NE(lines.find(since), std::string::npos) << lines;
}

// One engine asked again and again, as the window asks each minute: every record of the
// python table, written in turn as the ledger and pins of the same folder, gives its own bytes,
// never the lines of the record before it.
TEST_F(ScopeFolderTest, TheSameEngineFollowsEachNewLedgerAndPins) {
  for (const auto& c : scope_vectors()) {
    std::string ledger;
    for (const auto& row : c["rows"]) ledger += row.dump() + "\n";
    put("sealed/ledger.jsonl", ledger);
    fs::remove_all(root / "pins");
    fs::create_directories(root / "pins");
    records.clear();
    for (const auto& p : c["pins"]) {
      put("pins/" + p["name"].get<std::string>(), "{}");
      records[p["name"]] = ds::Pin{"", p["at"], p["n"]};
    }
    EXPECT_EQ(scope::text(engine(), reader), c["text"].get<std::string>()) << c.dump();
    EXPECT_EQ(scope::text(engine(), reader), c["text"].get<std::string>()) << "asked again: " << c.dump();
  }
}

// Lines the table does not hold, read by the engine as the renderer reads their JSON: a path or
// kind that is not text, a line that is no JSON, a name given twice, an escaped path; and the
// same ledger with a new pin, or its pin gone, is rendered again.
TEST_F(ScopeFolderTest, AwkwardRowsReadAsTheRendererReadsThem) {
  const std::vector<std::string> lines = {
      R"({"path": "a.md", "ts": "2026-01-05T10:00:00.000000Z"})",
      R"({"path": 7, "ts": "2026-01-05T10:00:00.000000Z"})",
      R"({"path": "b.md", "kind": 3})",
      R"({"path": "c.md", "kind": null})",
      R"({not json)",
      R"([1, 2])",
      R"({"path": "d.md", "path": "e.md"})",
      R"({"path": "f\u002emd"})",
      R"({"path": "a.md", "kind": "removed"})",
      R"({"path": "g.md", "_unreadable": "x"})",
      R"({"path": "h.md", "kind": "synced", "ts": "2026-01-06T11:12:13.000000Z"})",
  };
  std::string ledger;
  std::vector<nlohmann::json> trees;
  for (const std::string& line : lines) {
    ledger += line + "\n";
    nlohmann::json tree = nlohmann::json::parse(line, nullptr, false);
    trees.push_back(tree.is_object() ? tree : nlohmann::json{{"_unreadable", line}});
  }
  put("sealed/ledger.jsonl", ledger);
  const std::string bare = scope::text(engine(), reader);
  EXPECT_EQ(bare, ds::text(trees, {}));
  EXPECT_NE(bare.find("4 files, 11 rows"), std::string::npos) << bare;
  EXPECT_NE(bare.find("sealed 2026-01-06 11:12:13 UTC"), std::string::npos) << bare;

  put("pins/pin-1.json", "{}");
  records["pin-1.json"] = ds::Pin{"", "2026-01-05T10:00:00.000000Z", 9};
  const std::string pinned = scope::text(engine(), reader);
  EXPECT_EQ(pinned, ds::text(trees, ds::read_pins(root / "pins", reader)));
  EXPECT_NE(pinned, bare);
  fs::remove(root / "pins" / "pin-1.json");
  EXPECT_EQ(scope::text(engine(), reader), bare);

  // A last line that is no row has no time.
  put("sealed/ledger.jsonl", ledger + "{cut\n");
  trees.push_back({{"_unreadable", "{cut"}});
  EXPECT_EQ(scope::text(engine(), reader), ds::text(trees, {}));
}

}  // namespace
}  // namespace desktop
