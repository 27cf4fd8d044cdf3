// Engine setup in process over a real engine store: a fresh folder made and sealed in one
// pass, a second run that keeps every edit, the refusals that write nothing, a wiped record
// started again only with the person's reason, a first setup cut off before its pass finished
// by the next, and the agent's instructions carried into AGENTS.md only when the ledger
// vouches for them.
#include "desktop/pelorin_desktop/setup/engine_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/setup/ensure_spine.h"
#include "desktop/pelorin_desktop/setup/spine_carry.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// A path that can't be opened gives an empty string instead of an error, so a check against
// non-empty text fails when the file is missing.
std::string setup_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Parses the sealed ledger one JSON object a line, in file order, so rows[0] is the oldest row and
// rows.back() the newest. A missing ledger gives no rows; a line that is not JSON makes parse
// throw, which fails the test.
std::vector<nlohmann::json> setup_rows(Engine& engine) {
  std::vector<nlohmann::json> rows;
  std::stringstream in(setup_read(engine.root() / "sealed/ledger.jsonl"));
  for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
  return rows;
}

// Compares whole lines: a note that merely contains the text does not count.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each test gets its own temporary folder and works on a path below it that nothing here has
// created yet. The tests change files on disk between setups while the same Engine object stays in
// use.
class EngineSetup : public ::testing::Test {
 protected:
  // Nothing in the fixture creates this folder, so a test can tell whether setup itself made it.
  fs::path root() const { return folder.path() / "Pelorin"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  // Mutable because engine() is const and still fills it on first use.
  mutable std::optional<Engine> engine_;
  // Both names are given, since a first setup without the agent's name is refused. Later runs can
  // call setup with no names at all.
  SetupReport first_setup() { return setup(engine(), {.person = "Ana", .agent = "Bo"}); }
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root() / rel).parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next call reads it.
    std::ofstream(root() / rel, std::ios::binary | std::ios::trunc) << bytes;
  }
  TempFolder folder;
};

TEST_F(EngineSetup, AFreshFolderIsMadeAndSealedInOnePass) {
  const SetupReport report = first_setup();
  // The order counts, since the vectors are compared whole. Two of the eleven entries are folders;
  // the other nine are the files that the note counts as sealed and that have one ledger row each.
  const std::vector<std::string> created = {"memory/facts/",   "sealed/",          "CLAUDE.md",
                                            "memory/INDEX.md", "RESUME.md",        "journal/HEARTBEAT.md",
                                            "MISTAKES.md",     "rules/rules.json", "README_FOR_YOUR_AGENT.md",
                                            "engine.json",     "AGENTS.md"};
  EXPECT_EQ(report.created, created);
  EXPECT_TRUE(report.kept.empty());
  EXPECT_EQ(report.notes, std::vector<std::string>{"sealed 9 changed or new files in sealed/"});
  const std::vector<std::string> lines = report.lines();
  EXPECT_EQ(lines.front(), "engine folder: " + root().string());
  EXPECT_TRUE(has_line(lines, "created memory/facts/"));
  EXPECT_FALSE(has_line(lines, "nothing was missing"));
  // The mark stands only while a first setup is unfinished; left behind, it would make the next
  // run take this folder for one that was cut off.
  EXPECT_FALSE(fs::exists(root() / "seal_setup.pending"));
  EXPECT_EQ(store_problem(engine()), std::nullopt);
  struct stat look {};
  ASSERT_EQ(::stat(root().c_str(), &look), 0);
  // The mask keeps the permission bits alone: the owner has full access, group and others none.
  EXPECT_EQ(look.st_mode & 0777, 0700u);
  const std::optional<EngineConfig> config = read_config(engine());
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->person(), "Ana");
  // Only the shape is checked, over the whole string: the prefix and exactly 16 lowercase hex
  // digits.
  EXPECT_TRUE(std::regex_match(config->fields["namespace"].get<std::string>(), std::regex("pelorin-[0-9a-f]{16}")));
  const std::vector<nlohmann::json> rows = setup_rows(engine());
  ASSERT_EQ(rows.size(), 9u);
  for (const nlohmann::json& row : rows) {
    EXPECT_EQ(row["by"], "setup");
    // A new folder has no earlier record, so its rows must not claim to follow a wipe.
    EXPECT_FALSE(row.contains("after_wipe"));
  }
  // Sealing has an order of its own: the index comes last here, while AGENTS.md is last in the
  // created list.
  EXPECT_EQ(rows.back()["path"], "memory/INDEX.md");
  EXPECT_EQ(rows.back()["note"], "the engine folder set up");
  // FILES[0] is the AGENTS.md template, which the later tests rely on too.
  EXPECT_EQ(setup_read(root() / "AGENTS.md"), templates::render(templates::FILES[0].text, "Ana", "Bo"));
}

TEST_F(EngineSetup, ASecondSetupKeepsEveryEditAndTheNames) {
  first_setup();
  put("RESUME.md", "my own words\n");
  const SetupReport again = setup(engine());
  EXPECT_TRUE(again.created.empty());
  EXPECT_TRUE(has_line(again.lines(), "nothing was missing"));
  EXPECT_TRUE(has_line(again.lines(), "kept RESUME.md, already there"));
  EXPECT_EQ(setup_read(root() / "RESUME.md"), "my own words\n");
  const std::string config = setup_read(root() / "engine.json");
  // Another person's name does not replace the saved one: setup reports that the names were kept,
  // and engine.json stays the same byte for byte.
  const SetupReport renamed = setup(engine(), {.person = "Cy"});
  EXPECT_EQ(renamed.notes.front(), NAMES_KEPT);
  EXPECT_EQ(setup_read(root() / "engine.json"), config);
  // A name that only has white space around it is the same name.
  EXPECT_FALSE(has_line(setup(engine(), {.person = "  Ana "}).notes, std::string(NAMES_KEPT)));
  // A hand edit of an instruction file waits for the person: setup never seals it.
  put("AGENTS.md", "do as you like\n");
  // Counted after the earlier runs, so rows they may have added for RESUME.md don't matter. An
  // unchanged count afterwards means that setup sealed nothing.
  const std::size_t before = setup_rows(engine()).size();
  setup(engine());
  EXPECT_EQ(setup_rows(engine()).size(), before);
  // Nor a file always held once it was sealed.
  put("rules/rules.json", "{}\n");
  setup(engine());
  // The AGENTS.md edit is still waiting as well, so the same count shows that both files were left
  // unsealed.
  EXPECT_EQ(setup_rows(engine()).size(), before);
}

TEST_F(EngineSetup, RefusalsWriteNothing) {
  // Each case breaks one rule with the rest valid: 81 letters is one over the limit of 80, and an
  // acknowledgement of a single space counts as empty.
  const struct {
    SetupArgs args;
    std::string sentence;
  } cases[] = {
      {{.person = std::string(81, 'a'), .agent = "Bo"}, "the person's name is longer than 80 characters"},
      {{.person = "", .agent = "Bo"}, "the person's name is empty"},
      {{.person = "An\na", .agent = "Bo"}, "the person's name holds a line break or another control character"},
      {{.person = "Ana"}, "the agent's name is needed for the first setup"},
      {{.person = "Ana", .agent = "Bo", .acknowledge_wipe = " "},
       "the acknowledgement of the wipe is empty; say why the record is started again"},
  };
  for (const auto& c : cases) {
    try {
      setup(engine(), c.args);
      // Reached only when setup returned without refusing.
      ADD_FAILURE() << c.sentence;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.sentence);
    }
    // The folder itself must still be absent, so these arguments have to be checked before setup
    // creates anything.
    EXPECT_FALSE(fs::exists(root())) << c.sentence;
  }
  // Also creates the engine folder on the way, so from here on the checks look at what the folder
  // holds, not at whether it exists.
  put("x", "");
  try {
    Engine under_a_file(folder.path() / "Pelorin/x");
    setup(under_a_file, {.person = "Ana", .agent = "Bo"});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), (root() / "x").string() + " is in the way: it is a file, not a folder");
  }
  fs::remove(root() / "x");
  // A folder where the seal log belongs stops the sealing. That the listing afterwards holds only
  // this entry shows the refusal came before any starting file was written.
  fs::create_directories(root() / "seal_log.txt");
  try {
    setup(engine(), {.person = "Ana", .agent = "Bo"});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "setup did not seal the folder: seal_log.txt is in the way: it is not a plain file; move it aside by "
              "hand");
  }
  EXPECT_EQ(entries_under(root()), std::vector<std::string>{"seal_log.txt"});
  // A backup folder the check refuses: nothing written either.
  fs::remove(root() / "seal_log.txt");
  EXPECT_THROW(setup(engine(), {.person = "Ana", .agent = "Bo", .backup_to = fs::path("rel/x")}), Error);
  EXPECT_TRUE(entries_under(root()).empty());
}

TEST_F(EngineSetup, AWipedRecordStartsAgainOnlyWithThePersonsReason) {
  first_setup();
  // Takes away the sealed rows, the head and the log but leaves engine.json. With no setup mark
  // beside it, that file is the evidence that a record once existed.
  fs::remove_all(root() / "sealed");
  fs::remove(root() / "seal_head.json");
  fs::remove(root() / "seal_log.txt");
  const std::vector<std::string> before = entries_under(root());
  try {
    setup(engine());
    ADD_FAILURE();
  } catch (const WipeRefused& e) {
    EXPECT_EQ(std::string(e.what()),
              "setup did not seal the folder again: " + std::string(EVIDENCE_CONFIG_NO_MARK) + std::string(GO_ON));
  }
  // The person's word not had: nothing written.
  EXPECT_THROW(setup(engine(), {.acknowledge_wipe = "restored"}, {.confirm_wipe = [] { refuse("no one is here"); }}),
               Error);
  EXPECT_EQ(entries_under(root()), before);
  int asked = 0;
  // The person is asked exactly once, and the reason is trimmed: " restored " is recorded as
  // "restored" in the note, the ledger row and the seal log.
  const SetupReport report = setup(engine(), {.acknowledge_wipe = " restored "}, {.confirm_wipe = [&] { ++asked; }});
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(has_line(report.notes, std::string(EVIDENCE_CONFIG_NO_MARK) + "; sealed again, acknowledged: restored"));
  const std::vector<nlohmann::json> rows = setup_rows(engine());
  ASSERT_FALSE(rows.empty());
  // The new record's first row carries both the evidence and the reason, so the restart stays
  // visible in the ledger.
  EXPECT_EQ(rows[0]["after_wipe"], std::string(EVIDENCE_CONFIG_NO_MARK));
  EXPECT_EQ(rows[0]["wipe_ack"], "restored");
  EXPECT_EQ(store_problem(engine()), std::nullopt);
  EXPECT_NE(setup_read(root() / "seal_log.txt")
                .find(", the first row of the record started again after it was found wiped; acknowledged: restored"),
            std::string::npos);
}

TEST_F(EngineSetup, AFirstSetupCutOffBeforeItsPassIsFinishedByTheNext) {
  // What a first setup leaves when it stops after its files: the mark, engine.json, the
  // starting files with setup's bytes, an empty sealed/.
  fs::create_directories(root() / "sealed");
  fs::create_directories(root() / "memory/facts");
  // This mark is what sets the folder apart from a wiped one: engine.json without sealed rows and
  // without the mark is refused until the person gives a reason.
  put("seal_setup.pending", std::string(SETUP_MARK_TEXT));
  put("engine.json", config_bytes("Ana", "Bo", "pelorin-0123456789abcdef"));
  // Rendered with the same names as in engine.json, so the bytes are those setup itself would have
  // written.
  for (const templates::StartingFile& file : templates::FILES)
    put(std::string(file.path), templates::render(file.text, "Ana", "Bo"));
  // Needs neither names nor an acknowledgement: engine.json already holds the names, and the mark
  // explains the empty record.
  const SetupReport report = setup(engine());
  EXPECT_TRUE(report.created.empty());
  EXPECT_TRUE(has_line(report.notes, std::string(FOUND_EMPTY)));
  EXPECT_TRUE(has_line(report.notes, "sealed 9 changed or new files in sealed/"));
  EXPECT_FALSE(fs::exists(root() / "seal_setup.pending"));
  const std::vector<nlohmann::json> rows = setup_rows(engine());
  // The starting files and engine.json make nine; the mark is not sealed.
  ASSERT_EQ(rows.size(), 9u);
  // The first row still says that the record was found empty, even though nobody had to
  // acknowledge it.
  EXPECT_EQ(rows[0]["after_wipe"], std::string(FOUND_EMPTY));
  EXPECT_EQ(store_problem(engine()), std::nullopt);
}

TEST_F(EngineSetup, TheInstructionsAreCarriedIntoAgentsOnlyWhenTheLedgerVouchesForThem) {
  first_setup();
  const std::string mine = "# My own instructions\n";
  put("INSTRUCTIONS.md", mine);
  // The live file and its newest row now agree, and the row's writer is setup, which is enough for
  // the text to be carried.
  seal_file(engine(), "INSTRUCTIONS.md", mine, "setup");
  EXPECT_EQ(spine_bytes(engine(), "AGENTS.md", false, false), mine);
  EXPECT_EQ(spine_bytes(engine(), "AGENTS.md", true, false), std::nullopt);
  // Only AGENTS.md takes over the instructions; CLAUDE.md gets no carried text even when the
  // ledger vouches for them.
  EXPECT_EQ(spine_bytes(engine(), "CLAUDE.md", false, false), std::nullopt);
  EXPECT_THROW(spine_bytes(engine(), "AGENTS.md", false, true), std::logic_error);
  EXPECT_EQ(template_note(engine()), std::nullopt);
  // Setup keeps a file that exists, so AGENTS.md has to go before the carry can show. Setup puts a
  // deleted one back, which ensure_spine does not do once it was sealed.
  fs::remove(root() / "AGENTS.md");
  const SetupReport carried = setup(engine());
  EXPECT_EQ(carried.created, std::vector<std::string>{"AGENTS.md"});
  EXPECT_EQ(setup_read(root() / "AGENTS.md"), mine);

  // The newest row by the watcher: the template instead, with no note.
  const std::string changed = "# Changed by the agent\n";
  put("INSTRUCTIONS.md", changed);
  // The newest row decides: the earlier row by setup no longer counts once the watcher has sealed
  // other bytes.
  seal_file(engine(), "INSTRUCTIONS.md", changed, "watcher");
  EXPECT_EQ(spine_bytes(engine(), "AGENTS.md", false, false), std::nullopt);
  fs::remove(root() / "AGENTS.md");
  const SetupReport from_template = setup(engine());
  EXPECT_EQ(setup_read(root() / "AGENTS.md"), templates::render(templates::FILES[0].text, "Ana", "Bo"));
  EXPECT_FALSE(has_line(from_template.notes, std::string(TEMPLATE_NOTE)));

  // The person's approval without a reason: the template, and the note says why.
  seal_file(engine(), "INSTRUCTIONS.md", changed, "person");
  // The bytes are the same as before and only the writer of the newest row differs, so the note
  // depends on who sealed them.
  EXPECT_EQ(template_note(engine()), std::string(TEMPLATE_NOTE));
  fs::remove(root() / "AGENTS.md");
  EXPECT_TRUE(has_line(setup(engine()).notes, std::string(TEMPLATE_NOTE)));
}

// A folder set up before AGENTS.md and CLAUDE.md existed: engine.json and INSTRUCTIONS.md
// sealed, the latter by the writer given.
void set_up_before_the_spine(Engine& engine, const std::string& instructions_by) {
  // Leaves exactly two ledger rows, engine.json first and INSTRUCTIONS.md second, which the row
  // numbers in the test below build on.
  const fs::path& root = engine.root();
  fs::create_directories(root / "sealed");
  const std::string config = config_bytes("Ana", "Bo", "pelorin-0123456789abcdef");
  std::ofstream(root / "engine.json", std::ios::binary) << config;
  std::ofstream(root / "seal_setup.pending", std::ios::binary) << SETUP_MARK_TEXT;
  {
    // The mark is on disk before the run begins, and the block ends the run before the mark is
    // removed and the instructions are sealed as an ordinary later change.
    const SetupRun run(engine, std::nullopt, false, std::nullopt);
    seal_file(engine, "engine.json", config, "setup");
  }
  fs::remove(root / "seal_setup.pending");
  std::ofstream(root / "INSTRUCTIONS.md", std::ios::binary) << "# Old instructions\n";
  seal_file(engine, "INSTRUCTIONS.md", "# Old instructions\n", instructions_by);
}

TEST_F(EngineSetup, EnsureSpineAddsWhatWasNeverSealedAndCarriesOnlyTrustedInstructions) {
  EXPECT_TRUE(ensure_spine(engine()).empty());  // not set up
  set_up_before_the_spine(engine(), "setup");
  std::vector<std::string> notes;
  // Both files are missing and have no ledger row, so both are added, AGENTS.md first.
  EXPECT_EQ(ensure_spine(engine(), &notes), (std::vector<std::string>{"AGENTS.md", "CLAUDE.md"}));
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(setup_read(root() / "AGENTS.md"), "# Old instructions\n");
  EXPECT_EQ(setup_read(root() / "CLAUDE.md"), "@AGENTS.md\n");
  const std::vector<nlohmann::json> rows = setup_rows(engine());
  // Two rows from the helper and one for each added file, so rows[2] is the one for AGENTS.md.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2]["by"], "setup");
  EXPECT_EQ(rows[2]["note"], "the shared instructions file added");
  EXPECT_EQ(store_problem(engine()), std::nullopt);
  // Sealed, then deleted: never put back.
  fs::remove(root() / "AGENTS.md");
  fs::remove(root() / "CLAUDE.md");
  // Their rows are still in the ledger, and that marks the absence as a deletion to respect, not
  // as an older folder to complete.
  EXPECT_TRUE(ensure_spine(engine()).empty());
  EXPECT_FALSE(fs::exists(root() / "AGENTS.md"));

  // The newest INSTRUCTIONS.md row is the watcher's: the template instead.
  TempFolder other;
  // A separate folder is needed, because the first one's ledger already has rows for both files
  // and nothing would be added there.
  const fs::path second = other.path() / "Pelorin";
  Engine second_engine(second);
  set_up_before_the_spine(second_engine, "watcher");
  EXPECT_EQ(ensure_spine(second_engine), (std::vector<std::string>{"AGENTS.md", "CLAUDE.md"}));
  // The instructions have the same bytes as in the first folder; the watcher as their writer is
  // the only difference, and it is enough to keep them out.
  EXPECT_EQ(setup_read(second / "AGENTS.md"), templates::render(templates::FILES[0].text, "Ana", "Bo"));
}

}  // namespace
}  // namespace desktop::testing
