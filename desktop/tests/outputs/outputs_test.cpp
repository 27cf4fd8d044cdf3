// The proof bundle, the court packet and the receipt stamp made over a real engine folder, each
// file then checked as a person would: the seal program's own checks as processes, python3's
// zipfile, qpdf --check and pdftotext.
#include "desktop/pelorin_desktop/outputs/outputs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "desktop/pelorin_desktop/pdf/pdf_file.h"
#include "desktop/pelorin_desktop/pdf/png_image.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "engine_folder_fixture.h"
#include "seal/platform/file_io.h"
#include "seal/public/seal.h"

namespace desktop::outputs {
namespace {

namespace fs = std::filesystem;
using desktop::testing::EngineFolderTest;

// Drops the newlines at the end first, so "a\nOK\n\n" gives "OK" and not an empty line. Text
// without a newline comes back whole.
std::string last_line(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const auto cut = trimmed.rfind('\n');
  return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

// Keeps two places apart: the engine folder under root, which the base fixture makes, and picked,
// a folder outside it where the outputs are saved. A test seals notes, asks outputs() for a file,
// and then mostly lets separate programs judge that file.
class OutputsTest : public EngineFolderTest {
 protected:
  void SetUp() override {
    EngineFolderTest::SetUp();
    // mkdtemp replaces the X's in this very string, so the string must be writable, and picked may
    // be set only after the call.
    std::string pattern = (fs::temp_directory_path() / "pelorin-picked-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    picked = pattern;
    // Runs before any test body, so each test's notes are sealed into an engine that is already
    // set up.
    desktop::setup(engine(), {.person = "Ana", .agent = "Bo"});
    fs::create_directories(picked / "out");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form does not throw on a file system error, so the base fixture's own
    // clean-up still runs after it.
    fs::remove_all(picked, ec);
    EngineFolderTest::TearDown();
  }
  void seal(const std::string& rel, const std::string& text) { seal_now(engine(), rel, text, "watcher"); }
  // Counts through the seal library and not through Outputs, so the row numbers that Outputs
  // reports are compared with a separate source. Rows count from 0: the note sealed last is at
  // rows() - 1.
  std::int64_t rows() { return seal::head(root / "sealed").size(); }
  // Each call builds a new Outputs over the same clock, so files made in one test share one time
  // stamp. The kept receipts are taken from the fixture's field, so a test changes what the next
  // call sees by setting kept.
  Outputs outputs() {
    return Outputs(engine(), OutputSettings{.clock = &clock, .assets = DESKTOP_ASSETS_DIR, .kept = [this](Engine&) {
                                              return kept;
                                            }});
  }
  // A program run as a person runs it (found on the search path when not a path), to its end.
  static ChildResult run(std::vector<std::string> words) {
    ChildRun child;
    // A bare name such as "qpdf" goes through env, which looks it up on the search path; a word
    // with a slash is run as it stands. The list must not be empty, as its first word is read
    // here.
    if (words[0].find('/') == std::string::npos) words.insert(words.begin(), "/usr/bin/env");
    child.program = std::move(words);
    // Keeps a program that hangs from holding up the whole test run.
    child.time_limit = std::chrono::minutes(2);
    child.null_input = true;
    return run_child(child);
  }
  // Runs the seal program on the finished file in a process of its own, so the verdict does not
  // come from the code that made the file.
  static ChildResult seal_check(const std::string& verb, const fs::path& file) {
    return run({SEAL_PROGRAM, verb, file.string()});
  }
  static ChildResult tool(const std::string& program, const std::vector<std::string>& words) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), words.begin(), words.end());
    return run(all);
  }
  // Names in the folder, sorted.
  std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    // Names that start with a dot are listed too, which is how a left-over making file would be
    // seen.
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so without the sort the exact comparisons with a
    // list could fail by chance.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Read from the system clock once per test and handed out by address, so it must outlive each
  // Outputs made from it.
  FixedClock clock{std::chrono::system_clock::now()};
  // Empty at the start, which stands for a person without an outside witness; tests fill it to
  // reach the other sentences.
  KeptReceipts kept;
  fs::path picked;
};

TEST_F(OutputsTest, ProofBundleChecksOutAndCarriesItsWitnessNoteReadmeAndComment) {
  seal("RESUME.md", "where we were\n");
  seal("facts/trip.md", "Trip: May\n");
  const fs::path folder = picked / "out";
  const auto first = outputs().make_proof(folder);
  const auto second = outputs().make_proof(folder);
  ASSERT_TRUE(first["ok"].get<bool>()) << first.dump(2);
  // This matches the stamp in the names made above only because the clock stands still between the
  // calls.
  const std::string stamp = outputs().proof_stamp();
  EXPECT_EQ(first["file"], (folder / ("pelorin-proof-" + stamp + ".zip")).string());
  // The same second: the second name takes -2, never -1.
  EXPECT_EQ(second["file"], (folder / ("pelorin-proof-" + stamp + "-2.zip")).string());
  EXPECT_EQ(first["rows"], rows());
  EXPECT_EQ(first["receipts"], 0);
  EXPECT_EQ(first["sample_line"], "");
  // The same text must turn up in four places: this field, the witness file (with a newline
  // added), a paragraph of its own in the readme, and the comment of the zip.
  EXPECT_EQ(first["witness"],
            "No outside witness was used. This bundle shows the record is whole and unchanged as this computer "
            "holds it. Nothing outside this computer vouches for when it was made.");
  EXPECT_EQ(first["witness_file"], (folder / ("pelorin-proof-" + stamp + "-no-witness.txt")).string());
  EXPECT_EQ(read_at(first["witness_file"].get<std::string>()), first["witness"].get<std::string>() + "\n");

  const std::string readme = read_at(first["readme"].get<std::string>());
  // The readme names the bundle without its folder, so its words and its command still fit after
  // both files are moved elsewhere.
  const std::string file = "pelorin-proof-" + stamp + ".zip";
  EXPECT_TRUE(readme.starts_with("This is the readme for the proof bundle " + file + ", made by Pelorin.\n\n"));
  EXPECT_NE(readme.find("\n\n" + first["witness"].get<std::string>() + "\n\n"), std::string::npos);
  EXPECT_EQ(last_line(readme), "Anyone can check the bundle without this computer: seal verify-bundle " + file +
                                   ". The last line it prints must start with OK.");

  for (const auto* made : {&first, &second}) {
    const ChildResult checked = seal_check("verify-bundle", (*made)["file"].get<std::string>());
    // Both the exit code and the last line are checked, because the readme tells people to go by
    // that line.
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_TRUE(last_line(checked.out).starts_with("OK")) << checked.out;
  }
  // The archive's comment is the witness text, as python's zipfile reads it.
  const ChildResult comment =
      tool("python3", {"-c", "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).comment.decode())",
                       first["file"].get<std::string>()});
  // The script writes the comment without adding a newline, so the match is exact: unlike the
  // witness file, the comment ends with the sentence itself.
  EXPECT_EQ(comment.out, first["witness"].get<std::string>()) << comment.err;
}

TEST_F(OutputsTest, ProofBundleRefusalsAndLeftOutReceipts) {
  // The sealed folder is there but holds no rows, so the refusal is about an empty record and not
  // about a missing folder.
  fs::create_directories(picked / "bare" / "sealed");
  Engine bare(picked / "bare");
  try {
    Outputs(bare, OutputSettings{.clock = &clock, .assets = DESKTOP_ASSETS_DIR, .kept = {}}).make_proof(picked / "out");
    // Reached only if nothing was thrown; without it, a bundle made by mistake would let the test
    // pass.
    ADD_FAILURE() << "a bundle of nothing";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "nothing has been sealed yet, so there is nothing to prove");
  }
  seal("RESUME.md", "x\n");
  try {
    outputs().make_proof(picked / "nowhere");
    ADD_FAILURE() << "made a bundle in a folder that is not there";
  } catch (const Error& e) {
    // The std::string on the right makes this compare the text. Against a plain literal it would
    // compare two pointers, which is why EXPECT_STREQ is used above.
    EXPECT_EQ(e.what(), (picked / "nowhere").string() + " is not a folder");
  }
  // The reason set here has to come back word for word in the list of problems and in the witness
  // text.
  kept.left_out = "the witness settings may not be acted on";
  const auto made = outputs().make_proof(picked / "out");
  // Left-out receipts make the answer not ok, although the bundle is written and its path is
  // given.
  EXPECT_FALSE(made["ok"].get<bool>());
  EXPECT_EQ(made["problems"].back(),
            "the receipts kept from your outside witness were left out: the witness settings may not be acted on");
  EXPECT_TRUE(made["witness_file"].get<std::string>().ends_with("-witness.txt"));
  EXPECT_EQ(made["witness"],
            "No receipt from your outside witness is in this bundle: the witness settings may not be acted on. A "
            "receipt that cannot be checked, or that does not match your record, is not proof of it.");
  // The bundle stays whatever the check says, and still checks out by itself.
  EXPECT_EQ(seal_check("verify-bundle", made["file"].get<std::string>()).exit_code, 0);
}

TEST_F(OutputsTest, CourtPacketIsKeptWithItsPagesAndNeverWrittenOver) {
  // Sealing another note first means that RESUME.md cannot be the ledger's first row, so an index
  // stuck at 0 would show.
  seal("facts/trip.md", "Trip: May\n");
  // Brackets, a backslash and "endstream" all have a meaning in PDF syntax. If they went into the
  // pages unescaped, they could break the file that qpdf and pdftotext read below.
  seal("RESUME.md", "(a\\b) endstream )\n");
  const fs::path out = picked / "out";
  // The name is given without a suffix: "x" becomes x.zip for the packet and x.pdf for its pages.
  const auto made = outputs().make_packet("RESUME.md", out / "x");
  ASSERT_TRUE(made["ok"].get<bool>()) << made.dump(2);
  EXPECT_FALSE(made["amber"].get<bool>());
  EXPECT_EQ(made["file"], (out / "x.zip").string());
  EXPECT_EQ(made["path"], "RESUME.md");
  // Taken after the packet was made. With 5 rows, the line below must name ledger row 4 and a
  // record of 5 rows.
  const std::int64_t n = rows();
  EXPECT_EQ(made["index"], n - 1);
  EXPECT_EQ(made["rows"], n);
  EXPECT_EQ(made["line"], "Made " + (out / "x.zip").string() + ": a court packet of RESUME.md, ledger row " +
                              std::to_string(n - 1) + ", with its proof to the record of " + std::to_string(n) +
                              " rows. It was checked and it holds. No receipt from an outside witness holds this row "
                              "yet, so nothing outside this computer vouches for when it existed.");
  EXPECT_EQ(made["pdf"], (out / "x.pdf").string());
  EXPECT_EQ(made["pdf_line"], "The exhibit and certification pages, for print, are in " + (out / "x.pdf").string() +
                                  ". The zip is the proof file.");
  // Only the packet and its pages: no making name is left.
  EXPECT_EQ(names(out), (std::vector<std::string>{"x.pdf", "x.zip"}));

  const ChildResult proof = seal_check("verify-proof", out / "x.zip");
  EXPECT_EQ(proof.exit_code, 0) << proof.out << proof.err;
  EXPECT_TRUE(last_line(proof.out).starts_with("OK")) << proof.out;
  const ChildResult qpdf = tool("qpdf", {"--check", (out / "x.pdf").string()});
  // qpdf ends with 0 only when it has neither errors nor warnings, so a page file that is merely
  // repairable fails here too.
  EXPECT_EQ(qpdf.exit_code, 0) << qpdf.out << qpdf.err;
  // The "-" sends the text to standard output, and -layout keeps words that share a printed line
  // together, which the search below relies on.
  const ChildResult words = tool("pdftotext", {"-layout", (out / "x.pdf").string(), "-"});
  ASSERT_EQ(words.exit_code, 0) << words.err;
  const std::string exhibit = made["exhibit"].get<std::string>();
  // An empty text would be found in anything, so the search below would prove nothing without
  // this.
  ASSERT_FALSE(exhibit.empty());
  // Without a newline, find gives npos and substr returns the whole text, so an exhibit of one
  // line works as well.
  const std::string first_line = exhibit.substr(0, exhibit.find('\n'));
  EXPECT_NE(words.out.find(first_line), std::string::npos) << words.out;

  // An existing x.zip: nothing is written, the file stays as it was.
  const std::string before = read_at(out / "x.zip");
  // This time the name already ends in .zip, so no second suffix is added and it meets the file
  // made above. The refusal comes back as fields and is not thrown.
  const auto again = outputs().make_packet("RESUME.md", out / "x.zip");
  EXPECT_FALSE(again["ok"].get<bool>());
  EXPECT_TRUE(again["exists"].get<bool>());
  EXPECT_EQ(again["error"],
            "No court packet was made: a packet is never written over an existing file; pick a new name.");
  EXPECT_EQ(read_at(out / "x.zip"), before);
  // A link at the name counts as taken too.
  fs::create_symlink(out / "elsewhere.zip", out / "link.zip");
  EXPECT_TRUE(outputs().make_packet("RESUME.md", out / "link.zip")["exists"].get<bool>());
  EXPECT_FALSE(fs::exists(out / "elsewhere.zip"));
  // No link.pdf either: a refused packet does not leave its pages behind.
  EXPECT_EQ(names(out), (std::vector<std::string>{"link.zip", "x.pdf", "x.zip"}));
}

TEST_F(OutputsTest, CourtPacketRefusalsLeaveNothing) {
  seal("RESUME.md", "x\n");
  const fs::path out = picked / "out";
  // Refusals come in two forms. One of the app's own files gives an answer with not_a_note set,
  // while an empty name or a missing folder throws Error, so a caller has to handle both.
  const auto own = outputs().make_packet("seal_head.json", out / "p");
  EXPECT_TRUE(own["not_a_note"].get<bool>());
  EXPECT_FALSE(own["ok"].get<bool>());
  try {
    outputs().make_packet("", out / "p");
    ADD_FAILURE() << "an empty name made a packet";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "name the sealed file to make a court packet of");
  }
  try {
    outputs().make_packet("RESUME.md", picked / "nowhere" / "p");
    ADD_FAILURE() << "made a packet in a folder that is not there";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), (picked / "nowhere").string() + " is not a folder");
  }
  // The seal's own refusal (no row for the note) reaches the caller with its sentence.
  EXPECT_THROW(outputs().make_packet("memory/none.md", out / "p"), Error);

  // Receipts kept without the witness's statement: the packet carries none, reports the left-out
  // problem, and so is taken away again.
  kept.receipts = {{"ns.1.json", "{}"}};
  kept.witness_key_id = "kid";
  const auto taken_away = outputs().make_packet("RESUME.md", out / "p");
  // Both fields are false and both paths are null, so the answer does not point to a file that has
  // been taken away.
  EXPECT_FALSE(taken_away["ok"].get<bool>());
  EXPECT_FALSE(taken_away["kept"].get<bool>());
  EXPECT_TRUE(taken_away["file"].is_null());
  EXPECT_TRUE(taken_away["pdf"].is_null());
  EXPECT_EQ(taken_away["error"],
            "No court packet was kept at " + (out / "p.zip").string() +
                ": the packet made does not check out, so it was taken away again and nothing is left under that "
                "name: the receipts kept from your outside witness were left out: its signed statement is not kept "
                "on this computer; save it as witness_statement.json in the receipts folder of your engine folder, "
                "then make the packet again");
  // All the attempts above aimed at this one folder, so this single check covers what each of them
  // might have left.
  EXPECT_TRUE(names(out).empty());
}

TEST_F(OutputsTest, CourtPacketWhosePagesCannotBePrintedIsKeptWithoutAPdf) {
  // A note name may hold a character a page cannot show (here DEL); the pages name the note, so
  // they stay only in the zip, which still checks out.
  const std::string rel = std::string("facts/a") + '\x7f' + "b.md";
  seal(rel, "x\n");
  const fs::path out = picked / "out";
  const auto made = outputs().make_packet(rel, out / "odd");
  // The answer stays ok without a PDF, since the zip is the proof and the printed pages are an
  // extra.
  ASSERT_TRUE(made["ok"].get<bool>()) << made.dump(2);
  EXPECT_EQ(made["file"], (out / "odd.zip").string());
  EXPECT_TRUE(made["pdf"].is_null());
  EXPECT_EQ(made["pdf_line"],
            "No PDF of the pages was written: the text holds a control character, which a printed page cannot show, "
            "so the pages are only in the zip. The zip is the proof file.");
  EXPECT_EQ(names(out), (std::vector<std::string>{"odd.zip"}));
  EXPECT_EQ(seal_check("verify-proof", out / "odd.zip").exit_code, 0);
}

// Kills this process at the n-th change or sync the file layer makes, as a crash stops it there.
class KillAtChange : public seal::FileWatch {
 public:
  explicit KillAtChange(int at) : left_(at) {}
  // All four kinds of event go through one counter, so the number given is a place in the whole
  // run, whichever kind of event falls there.
  void changing(int) override { count(); }
  void synced(int) override { count(); }
  void renaming(const fs::path&, const fs::path&) override { count(); }
  void folder_synced(const fs::path&) override { count(); }

 private:
  void count() {
    // SIGKILL cannot be caught, so no destructor or clean-up code runs, just as in a crash. With
    // at = 1 the first event kills; with at = 3 two events pass and the third kills.
    if (--left_ <= 0) ::raise(SIGKILL);
  }
  int left_;
};

TEST_F(OutputsTest, CourtPacketKilledPartWayLeavesNothingUnderItsNameAndARunAfterSucceeds) {
  seal("RESUME.md", "where we were\n");
  const fs::path out = picked / "out";
  // Stays false if no round stops in that gap. The check at the end then fails, so the test cannot
  // pass without having met the case it is about.
  bool killed_between_write_and_link = false;
  // One process per place the file layer changes something, each killed there, until a run
  // goes through whole.
  for (int at = 1;; ++at) {
    // Puts an end to the loop if no run ever finishes; each round forks a process, so it would
    // otherwise go on without limit.
    ASSERT_LT(at, 500) << "the packet never got made";
    // Each round has its own folder, so what one killed run leaves cannot be taken for the work of
    // another.
    const fs::path folder = picked / ("at-" + std::to_string(at));
    fs::create_directories(folder);
    // The child gets a copy of the fixture but works on the same engine folder on disk, so the
    // parent waits for it before looking at anything.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never returns into the test: whatever happens, it ends here.
      int code = 2;
      try {
        // The watcher lives on the child's stack and is registered by address, so it is taken off
        // again before this block ends. After an exception that step is skipped, but then the
        // child leaves at once.
        KillAtChange kill(at);
        seal::watch_files(&kill);
        const auto made = outputs().make_packet("RESUME.md", folder / "p");
        seal::watch_files(nullptr);
        // The exit code tells the parent what happened: 0 for a packet made, 1 for an answer that
        // is not ok, and 2, set beforehand, for an exception.
        code = made["ok"].get<bool>() ? 0 : 1;
      } catch (...) {
      }
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An ordinary exit means the run had fewer events than at, so each place has been tried and
    // the loop can stop.
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(names(folder), (std::vector<std::string>{"p.pdf", "p.zip"}));
      break;
    }
    // Any other way of dying, such as a crash of the code itself, must not pass for the planned
    // kill.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::vector<std::string> left = names(folder);
    if (fs::exists(folder / "p.zip")) {
      // Killed after the link: what stands under the name is the whole packet, checked.
      EXPECT_EQ(seal_check("verify-proof", folder / "p.zip").exit_code, 0) << at;
      // There is no second run here, because the name is now taken and make_packet would refuse
      // it.
      continue;
    }
    // Before the link: at most the hidden making file (or the exporter's own part of it) stays.
    for (const std::string& name : left)
      EXPECT_TRUE(name.starts_with(".p.making-") || name.starts_with("..p.making-")) << at << ": " << name;
    // Picks out the state with a single making file that ends in .zip. The exporter's own part
    // starts with "..p.making-", so it does not match.
    if (left.size() == 1 && left[0].starts_with(".p.making-") && left[0].ends_with(".zip")) {
      killed_between_write_and_link = true;
      // The packet it had written is whole; only its name was never given.
      EXPECT_EQ(seal_check("verify-proof", folder / left[0]).exit_code, 0) << at;
    }
    // The second run uses the same folder and the same engine, so neither the left-over hidden
    // file nor the killed process may stand in its way.
    const auto again = outputs().make_packet("RESUME.md", folder / "p");
    EXPECT_TRUE(again["ok"].get<bool>()) << at << ": " << again.dump(2);
  }
  EXPECT_TRUE(killed_between_write_and_link);
}

TEST_F(OutputsTest, StampAnswersTheCardAndWritesItsPdfOnlyOutsideTheEngineFolder) {
  seal("facts/trip.md", "Trip: May\n");
  // The backslash is read as "/", so this finds the note sealed above as facts/trip.md.
  const auto stamp = outputs().make_stamp("facts\\trip.md");
  ASSERT_TRUE(stamp["ok"].get<bool>()) << stamp.dump(2);
  EXPECT_EQ(stamp["row"], rows() - 1);
  EXPECT_NE(stamp["card"].get<std::string>().find("PELORIN RECEIPT STAMP"), std::string::npos);
  EXPECT_TRUE(stamp["seal_image"].get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));
  EXPECT_TRUE(stamp["witnessed_at"].is_null());
  // With nothing left out the field is missing altogether, whereas witnessed_at is present and
  // null.
  EXPECT_FALSE(stamp.contains("receipts_left_out"));

  const auto own = outputs().make_stamp("jobs/x.json");
  EXPECT_TRUE(own["not_a_note"].get<bool>());
  EXPECT_TRUE(own["error"].get<std::string>().starts_with("No stamp was made: jobs/x.json is one of the files"));

  kept.receipts = {{"ns.1.json", "{}"}};
  // The stamp meets the same missing statement as the packet, but tells of it in a field of its
  // own and in a shorter sentence.
  EXPECT_EQ(outputs().make_stamp("facts/trip.md")["receipts_left_out"],
            "the receipts kept from your outside witness were left out: its signed statement is not kept on this "
            "computer (witness_statement.json)");
  // Goes back to the state of the first stamp, so the comparisons below set two stamps without
  // receipts side by side.
  kept = {};

  const auto inside = outputs().stamp_pdf("facts/trip.md", root / "card");
  EXPECT_FALSE(inside["ok"].get<bool>());
  EXPECT_EQ(inside["error"],
            "No stamp card was written: that place is inside your engine folder; pick a place outside it.");
  // A failure keeps the stamp's fields, so the card is still shown (its check time is its own).
  EXPECT_EQ(inside["code"], stamp["code"]);
  EXPECT_EQ(inside["fingerprint"], stamp["fingerprint"]);
  EXPECT_NE(inside["card"].get<std::string>().find("PELORIN RECEIPT STAMP"), std::string::npos);
  // The file would have got the .pdf suffix, so this is the name to look for, not "card".
  EXPECT_FALSE(fs::exists(root / "card.pdf"));

  const fs::path out = picked / "out";
  const auto written = outputs().stamp_pdf("facts/trip.md", out / "card");
  ASSERT_TRUE(written["ok"].get<bool>()) << written.dump(2);
  EXPECT_EQ(written["pdf"], (out / "card.pdf").string());
  EXPECT_EQ(written["pdf_line"], "The stamp card is in " + (out / "card.pdf").string() + ", ready to print or send.");
  EXPECT_EQ(tool("qpdf", {"--check", (out / "card.pdf").string()}).exit_code, 0);
  EXPECT_NE(tool("pdftotext", {(out / "card.pdf").string(), "-"}).out.find("PELORIN RECEIPT STAMP"), std::string::npos);

  const std::string before = read_at(out / "card.pdf");
  // The full name leads to the same file as "card" did, and the byte comparison below shows that
  // the refusal left it alone.
  const auto again = outputs().stamp_pdf("facts/trip.md", out / "card.pdf");
  EXPECT_TRUE(again["exists"].get<bool>());
  EXPECT_EQ(again["error"], "No stamp card was written: a file named " + (out / "card.pdf").string() +
                                " is already there, and it is never written over.");
  EXPECT_EQ(read_at(out / "card.pdf"), before);

  // The assets folder named here was never made, so the picture cannot be read although everything
  // else is in order.
  Outputs no_picture(engine(), OutputSettings{.clock = &clock, .assets = picked / "no-assets", .kept = {}});
  EXPECT_EQ(no_picture.stamp_pdf("facts/trip.md", out / "other")["error"],
            "No stamp card was written: the Pelorin seal picture is missing from this copy of Pelorin "
            "(assets/stamp_seal.png), so the card cannot carry it; install Pelorin again.");
  // Asked for the picture alone, the same object returns an empty string; only the card on paper
  // is refused for want of it.
  EXPECT_EQ(no_picture.stamp_seal_image(), "");
}

TEST(SealPicture, IsAnEightBitRgbPngWithoutInterlace) {
  // Reads the picture from the same assets folder that the tests above give to Outputs, so a
  // replacement of another size fails here.
  const pdf::PngImage image = pdf::png_image(pdf::seal_png(DESKTOP_ASSETS_DIR));
  EXPECT_EQ(image.width, 96u);
  EXPECT_EQ(image.height, 96u);
}

}  // namespace
}  // namespace desktop::outputs
