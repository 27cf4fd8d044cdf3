// verify-export called as a function with its words and line sinks, over copies of the
// good folder of export_vectors.py written to a temporary folder; and once as a program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "program_child.h"
#include "witness/lib/exports/export_check.h"
#include "witness/lib/keys/note.h"
#include "witness/lib/tools/tool.h"
#include "witness/tests/export_fixture.h"

namespace witness::exports {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// What one call of the command leaves behind. The code starts at -1, which is none of the exit
// codes the tests expect (0, 1 and 2), so a value that was not set cannot pass as a result.
struct Ran {
  int code = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

class VerifyExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number and the process id together keep test processes that run side by side from
    // sharing, and then removing, the same folder.
    dir_ = fs::temp_directory_path() /
           ("verify-export-" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the files as a folder named `name` and gives its path.
  std::string write(const std::string& name, const ExportFiles& files) {
    // Files already under this name would stay in place beside the new ones, so a test gives a
    // fresh name for every folder it writes.
    fs::path root = dir_ / name;
    fs::create_directories(root);
    for (const auto& [path, entry] : files) {
      // A folder entry is made even when no file lies in it, so an empty folder reaches the
      // checker too.
      if (entry.kind == FileEntry::Kind::folder) {
        fs::create_directories(root / path);
      } else {
        // An output stream does not create folders, and it fails without throwing. The parent is
        // made first, so the order of the entries does not matter.
        fs::create_directories((root / path).parent_path());
        // The stream is a temporary, so it is flushed and closed when the statement ends, before
        // the command reads the folder.
        std::ofstream(root / path, std::ios::binary) << entry.bytes;
      }
    }
    return root.string();
  }
  std::string write_text(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }

  // Runs the command inside the test process. The sinks hold a reference to the local result, so
  // they are good just for the length of this call.
  static Ran run(std::vector<std::string> words) {
    Ran r;
    tool::ToolIo io;
    // This name opens the usage error that RefusalsExitTwo compares word for word.
    io.program = "pelorin-witness-tool verify-export";
    io.words = std::move(words);
    io.out = [&r](const std::string& line) { r.out.push_back(line); };
    io.err = [&r](const std::string& line) { r.err.push_back(line); };
    r.code = tool::verify_export_command(io);
    return r;
  }

  fs::path dir_;
};

TEST_F(VerifyExport, AGoodCopyIsOk) {
  testing::Fixture f;
  std::string copy = write("copy", f.files);
  // The list names the feed's own first cosigner, after a comment line and an empty line that the
  // reader has to skip. As that cosigner is listed, no "not checked" line follows on the error
  // sink.
  std::string cosigners = write_text(
      "cosigners.txt",
      "# who cosigns\n\n" + f.get("feed.json").find("cosignatures")->as_array()[0].find("vkey")->as_string() + "\n");
  // The copy serves as its own earlier copy, so the start check has no difference to find, and its
  // path shows up twice in the lines below.
  Ran r = run({copy, "--key-id", testing::VECTOR_KEY_ID, "--expect", "1190e591607390ec336290ec35be410d", "--cosigners",
               cosigners, "--earlier", copy});
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.out, ElementsAre("OK"));
  // Findings go to the output sink and the account of the run to the error sink. ElementsAre pins
  // both the count and the order of these lines.
  EXPECT_THAT(r.err,
              ElementsAre("expected head: latest fold 2026-03-03, chain 1190e591607390ec336290ec35be410d, 5 "
                          "rows in 2 namespaces, read from the copy at " +
                              copy,
                          "computed here: every row chain, pin, fold chain, fold signature and fold count of "
                          "the copy, its statement, its index and its page, checked again; and that the copy "
                          "at " +
                              copy + " is still the start of this one",
                          "fetched: nothing; every file was read from " + copy + " and " + copy + " on this machine"));
}

TEST_F(VerifyExport, ProblemsExitOneAndUnlistedCosignersAreSaid) {
  testing::Fixture f;
  // The content is that of a good pins file, so the upper case letter in the name is what gets it
  // reported.
  f.files["pins/Upper.json"] = f.files.at("pins/beta.json");
  std::string copy = write("copy", f.files);
  // A key of 32 bytes of value 9 under another name: the list is well formed but does not cover
  // the cosigner in the feed.
  std::string others = write_text("others.txt", note::vkey("else.example", Bytes(32, 9), note::COSIGNATURE_ED25519));
  // Here the option and its value are one word joined by an equals sign; the other tests pass them
  // as two words.
  Ran r = run({copy, "--cosigners=" + others});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.out, ElementsAre("pins/Upper.json: field file: is not a namespace file"));
  // An unlisted cosigner is a note and not a problem: it adds nothing to the output lines above.
  EXPECT_EQ(r.err.back(), "not checked: 1 cosignatures in feed.json by cosigners not on the list given");
}

TEST_F(VerifyExport, TheExpectedHead) {
  // An empty list of folds is a readable state, "no fold yet", and is told apart from a missing
  // folds.json in the next case.
  ExportFiles empty = {{"folds.json", {FileEntry::Kind::file, "[]"}}};
  EXPECT_EQ(head_line(expected_head(empty), "x"),
            "expected head: no fold yet, 0 rows in 0 namespaces, read from the "
            "copy at x");
  ExportFiles none = {{"pins/a.json", {FileEntry::Kind::file, "[{}]"}}};
  // The one empty object counts as a row, which also brings out the singular "1 row in 1
  // namespace". Rows are counted even though the folds cannot be read.
  EXPECT_EQ(head_line(expected_head(none), "x"),
            "expected head: no fold can be read, since folds.json cannot be "
            "read, 1 row in 1 namespace, read from the copy at x");
  ExportFiles bad_last = {{"folds.json", {FileEntry::Kind::file, "[{\"day\":1}]"}}};
  // The path is cut to 200 characters: of 250 letters and a control byte, 200 letters are left and
  // the control byte falls away with the rest.
  EXPECT_EQ(head_line(expected_head(bad_last), std::string(250, 'p') + "\x01"),
            "expected head: no fold can be read, since the last fold in folds.json cannot be read, 0 rows in 0 "
            "namespaces, read from the copy at " +
                std::string(200, 'p'));
  // The tab and the byte 0xFF each become one question mark, so a path cannot break up the line.
  EXPECT_EQ(head_line(expected_head(empty), "a\tb\xFF"),
            "expected head: no fold yet, 0 rows in 0 namespaces, read "
            "from the copy at a?b?");

  std::string copy = write("empty", empty);
  Ran r = run({copy, "--expect", "1190e591607390ec336290ec35be410d"});
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.out, ElementsAre(copy + ": field expect: the latest fold in this copy has the chain none, as it holds "
                                        "no fold, not 1190e591607390ec336290ec35be410d; nothing in it was checked"));
  EXPECT_EQ(r.err.size(), 1U);  // the expected head line, and nothing checked
}

TEST_F(VerifyExport, RefusalsExitTwo) {
  testing::Fixture f;
  std::string copy = write("copy", f.files);
  std::string file = write_text("plain.txt", "x");
  std::string vkey = f.get("feed.json").find("vkey")->as_string();
  std::string twice = write_text("twice.txt", vkey + "\n#\n" + vkey + "\n");
  std::string not_utf8 = write_text("bytes.txt", "\xFF\xFE");
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  // A refusal opens with the path it concerns: the earlier folder, the cosigners file or the copy
  // itself. The key id has no path, so its refusal starts with the field. For the expected chain,
  // "xyz" fails on its form, while 32 letters a are well formed and fail on the comparison.
  std::vector<Case> cases = {
      {{file}, file + ": field folder: cannot be read as a folder"},
      {{copy, "--earlier", file}, file + ": field earlier: cannot be read as a folder"},
      {{copy, "--earlier", (dir_ / "nothing").string()},
       (dir_ / "nothing").string() + ": field earlier: cannot be read as a folder"},
      {{copy, "--key-id", "ABC"}, "field key_id: must be exactly 64 lower case hex characters"},
      {{copy, "--expect", "xyz"}, copy + ": field expect: must be the 32 lower case hex characters of a fold chain"},
      {{copy, "--expect", std::string(32, 'a')},
       copy + ": field expect: the latest fold in this copy has the chain 1190e591607390ec336290ec35be410d, not " +
           std::string(32, 'a') + "; nothing in it was checked"},
      {{copy, "--cosigners", twice}, twice + ": field cosigners: line 3 names a key that an earlier line names"},
      {{copy, "--cosigners", not_utf8}, not_utf8 + ": field cosigners: the file cannot be read"},
      {{copy, "--cosigners", (dir_ / "none.txt").string()},
       (dir_ / "none.txt").string() + ": field cosigners: the file cannot be read"},
  };
  for (const Case& c : cases) {
    Ran r = run(c.words);
    EXPECT_EQ(r.code, 2) << c.want;
    EXPECT_THAT(r.out, ElementsAre(c.want));
  }
  Ran usage = run({});
  EXPECT_EQ(usage.code, 2);
  // Usage errors go to the error sink, unlike the refusals above, which are output lines. Both
  // exit with 2.
  EXPECT_EQ(usage.err.back(),
            "pelorin-witness-tool verify-export: error: the following arguments are required: folder");
  EXPECT_EQ(run({copy, "--what"}).code, 2);
  // Asking for help succeeds although the required folder is not given.
  EXPECT_EQ(run({"--help"}).code, 0);
}

TEST_F(VerifyExport, AnEarlierCopyMadeBeforeTheContract) {
  testing::Fixture f;
  std::string copy = write("copy", f.files);
  testing::Fixture old;
  Json index = old.get("index.json");
  // Dropping this one field is enough for a refusal with exit code 2, not a finding with exit code
  // 1, although the newer copy is unchanged.
  index.as_object().erase("kind");
  old.put("index.json", index);
  std::string earlier = write("earlier", old.files);
  Ran r = run({copy, "--earlier", earlier});
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.out, ElementsAre(earlier + ": index.json: field kind: is missing; the export's index is a traveling "
                                           "object of kind witness_export, and an export made before the contract has "
                                           "none, so it is refused"));
  // Without the index the folder is not taken for an export, so the refusal names the field
  // earlier and not the field kind.
  old.files.erase("index.json");
  std::string no_index = write("no-index", old.files);
  EXPECT_THAT(run({copy, "--earlier", no_index}).out,
              ElementsAre(no_index + ": field earlier: holds no index.json, so it is not an export"));
}

TEST_F(VerifyExport, TheEarlierCopyMustBeTheStart) {
  testing::Fixture f;
  std::string copy = write("copy", f.files);
  // An earlier copy whose second fold differs: only the first difference is told.
  testing::Fixture rewritten;
  JsonArray folds = rewritten.get("folds.json").as_array();
  // Index 1 is the second fold; messages count from one and call it fold 2.
  folds[1]["digest"] = std::string(64, 'e');
  rewritten.reseal_folds(folds);
  Ran r = run({copy, "--earlier", write("rewritten", rewritten.files)});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.out, ElementsAre("folds.json: fold 2: field fold: differs from the earlier copy"));

  // An earlier copy with one more row of a namespace, more checkpoints and a statement.
  testing::Fixture longer;
  Json alpha = longer.get("pins/alpha.json");
  // The good copy has four rows here, so the repeated last row makes a fifth in the earlier copy,
  // reported as row 5.
  alpha.as_array().push_back(alpha.as_array().back());
  longer.put("pins/alpha.json", alpha);
  Json feed = longer.get("feed.json");
  feed["checkpoints"].as_array().push_back(feed["checkpoints"].as_array().back());
  longer.put("feed.json", feed);
  // One space after the JSON changes no value in it, yet it is reported: the statement is compared
  // by its bytes.
  longer.files["statement.json"].bytes += " ";
  // A namespace file with no rows still counts as gone when the newer copy lacks it.
  longer.files["pins/gamma.json"] = FileEntry{FileEntry::Kind::file, "[]"};
  Json index = longer.get("index.json");
  index["key_id"] = std::string(64, 'b');
  longer.put("index.json", index);
  r = run({copy, "--earlier", write("longer", longer.files)});
  EXPECT_EQ(r.code, 1);
  // One difference in each of five files gives five lines, in this fixed order; a difference in
  // one file does not stop the look at the next.
  EXPECT_THAT(
      r.out,
      ElementsAre("index.json: field key_id: differs from the earlier copy, 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb...",
                  "statement.json: field statement: differs from the earlier copy or is gone",
                  "feed.json: checkpoint 4: field checkpoint: was in the earlier copy and is gone",
                  "pins/alpha.json: row 5: field row: was in the earlier copy and is gone",
                  "pins/gamma.json: field file: was in the earlier copy and is gone"));
}

TEST_F(VerifyExport, AsAProgram) {
  testing::Fixture f;
  std::string copy = write("copy", f.files);
  const fs::path out = dir_ / "out.txt";
  const int status =
      witness::testing::run_child(WITNESS_TOOL_PROGRAM, {"verify-export", copy}, {out, dir_ / "err.txt"});
  // The exit status has a meaning only if the child ended by itself and not by a signal, so this
  // check has to come first and stop the test.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(out);
  // The program adds the line end; the sinks in run() get the line without it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "OK\n");
}

}  // namespace
}  // namespace witness::exports
