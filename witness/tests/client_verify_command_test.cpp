// verify against the loopback witness double (rows, receipts, folds and key served from a
// small log of this code base's log rows and signed row answers) and against export
// folders written by the export fixture writer: verdicts, exit codes, the verdict page
// held byte for byte against golden pages, the JSON line, and the refusals before a fetch.
// The golden pages hold values worked out by verify_golden_values.py.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "client_test_folder.h"
#include "client_witness_double.h"
#include "program_child.h"
#include "witness/client/runner.h"
#include "witness/client/verify.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"
#include "witness/tests/export_writer.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::PinningWitness;

// The seed of owner_, the key that signs the pins these tests put into a double. Changing it
// changes the pins' key_id but none of the expected words, which name only the witness's key.
const char* ALPHA_SEED = "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7";
// The identifier the tests expect for the key from exports::testing::witness_key(), which both the
// double and the export receipts use. Listing it is what makes a run report the witness as listed.
const std::string WITNESS_DID = "did:key:z6MktwupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMsw";
const std::string WITNESS_KEY_ID = "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9";
// Has the shape of a chain or a key_id, 64 lower case hex characters, so it passes the form checks
// and fails only where it is compared with the real value.
const std::string FF(64, 'f');

std::chrono::system_clock::time_point at(const std::string& text) { return contract::parse_time(text); }

// The same n gives the same chain on each call, so a head file and a pin made apart agree when
// they share n. A test that wants a disagreement passes another chain, such as FF.
std::string chain_of(std::int64_t n) { return sha256_hex(as_bytes("alpha ledger at " + std::to_string(n))); }

// What one in-process run gave: its exit code, the result lines in out, and the progress and error
// lines together in err.
struct VerifyRun {
  int code = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
  // Parses the last result line, so it needs a run that printed at least one, and that line must
  // be JSON: the run needs --json.
  json line() const { return json::parse(out.back()); }
  // Puts back the newline after each line, the last one included, since the golden pages are
  // compared whole.
  std::string page() const {
    std::string all;
    for (const auto& l : out) all += l + "\n";
    return all;
  }
};

// The search goes on behind the inserted text, so a replacement that holds the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty,
// or the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The fixture keeps one head file and one list file in the test's folder. A test shapes them with
// head and list, gets a source from witness_with or export_folder, builds the command with words
// and hands it to run with a fixed time.
class Verify : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();

    // Defaults that a test may replace: alpha's head at n 5, and a list with no witnesses, under
    // which a source counts as unlisted.
    head(5, chain_of(5));
    list({});
  }

  // Writes the same file on each call, so the last head written before run is the one checked.
  fs::path head(std::int64_t n, const std::string& chain) {
    write(path("head"), contract::canonical(contract::make_head(n, chain)) + "\n");
    return path("head");
  }

  struct Entry {
    std::string id, name, url;
  };
  fs::path list(const std::vector<Entry>& entries) {
    // Started as an array so that no entries give "witnesses": []; a plain json value would be
    // written as null.
    json witnesses = json::array();
    for (const Entry& e : entries) witnesses.push_back({{"id", e.id}, {"name", e.name}, {"url", e.url}});
    write(path("list.json"), json({{"v", 1}, {"issued", "2026-01-01T00:00:00Z"}, {"witnesses", witnesses}}).dump());
    return path("list.json");
  }

  // A witness double under the vector witness key, with alpha's pins of the given n, all
  // received at 2026-03-01T10:00:00Z.
  std::unique_ptr<PinningWitness> witness_with(const std::vector<std::int64_t>& ns, const std::string& chain_ns = "") {
    auto w = std::make_unique<PinningWitness>(exports::testing::witness_key());
    // Must be set before the first add, which reads this clock for both the pin's own time and the
    // row's received_at.
    w->clock = [] { return at("2026-03-01T10:00:00Z"); };
    // Without chain_ns each n gets its own chain; with it, the pins share the one given.
    for (std::int64_t n : ns) add(*w, n, chain_ns.empty() ? chain_of(n) : chain_ns);
    return w;
  }
  // Rows are numbered by arrival from 1, not by n: after witness_with({3, 5}) the pin of n 5 is at
  // witness_seq 2. add_pin does not judge the pin, so order and repeats are up to the test.
  void add(PinningWitness& w, std::int64_t n, const std::string& chain) {
    w.add_pin(contract::make_pin(owner_, "alpha", contract::make_head(n, chain), w.clock()),
              to_hex(public_bytes(owner_)));
  }

  std::vector<std::string> words(const std::string& from, const std::vector<std::string>& more = {}) {
    // The places matter, because tests overwrite single words by index: word 4 is the namespace
    // and word 8 the list. Extra options go at the end so that these places hold.
    std::vector<std::string> w = {"verify", "--head",      path("head").string(),     "--namespace", "alpha", "--from",
                                  from,     "--witnesses", path("list.json").string()};
    w.insert(w.end(), more.begin(), more.end());
    return w;
  }

  // Calls run_client in this process with a clock stopped at now. The distance between now and the
  // double's clock is therefore exact, which the expected ages and the staleness limits rest on.
  static VerifyRun run(const std::vector<std::string>& words, const std::string& now) {
    VerifyRun r;
    RunIo io;
    const auto moment = at(now);
    io.clock = [moment] { return moment; };
    io.results = [&](const std::string& l) { r.out.push_back(l); };
    // Progress and errors share one list in the order they were given, so tests can look up a line
    // by its place or take the last one.
    io.working = [&](const std::string& l) { r.err.push_back(l); };
    io.errors = [&](const std::string& l) { r.err.push_back(l); };
    io.http.timeout = std::chrono::milliseconds(5000);
    r.code = run_client(words, PROGRAM_NAME, io);
    return r;
  }

  // The export files as a folder.
  fs::path export_folder(const exports::ExportFiles& files, const std::string& name = "export") {
    // Files already in the folder are not cleared, so a test that needs a second export gives it
    // another name.
    const fs::path root = path(name);
    fs::create_directories(root);
    for (const auto& [rel, entry] : files) {
      // Folder entries are made too, so a folder that holds no files still exists in the copy.
      if (entry.kind == exports::FileEntry::Kind::folder) {
        fs::create_directories(root / rel);
      } else {
        // The parent is made here, so a file does not depend on a folder entry having come before
        // it.
        fs::create_directories((root / rel).parent_path());
        // Binary mode keeps the bytes as they were sealed, and the unnamed stream is closed at the
        // end of the statement, before a run reads the file.
        std::ofstream(root / rel, std::ios::binary) << entry.bytes;
      }
    }
    return root;
  }

  // The vector export with its folds taken away.
  static exports::ExportFiles export_without_folds() {
    exports::testing::Fixture fixture;
    fixture.files = exports::testing::write_vector_export();
    // Sealing with an empty set of folds leaves alpha's rows waiting for one, the state the
    // pending tests start from.
    fixture.reseal_folds({});
    return fixture.files;
  }

  // The witness's receipts of alpha's rows, as the pin command keeps them.
  fs::path keep_receipts(const exports::ExportFiles& files, const std::vector<std::int64_t>& seqs) {
    // Makes each receipt anew from the row in the export, with the witness's key and the row's own
    // head, seq and received_at, so that it matches its row.
    const fs::path folder = path("receipts");
    fs::create_directories(folder);
    const Json rows = witness::read_json(files.at("pins/alpha.json").bytes);
    for (std::int64_t seq : seqs) {
      // Sequence numbers start at 1 and the array at 0, so witness_seq 3 is element 2. A seq the
      // export does not hold throws from at().
      const Json& row = rows.as_array().at(static_cast<std::size_t>(seq) - 1);
      const Json receipt =
          contract::make_receipt(exports::testing::witness_key(), "alpha", *row.find("pin")->find("head"), seq,
                                 row.find("received_at")->as_string());
      // The file name carries namespace and seq, as in alpha.3.json, and the content is the
      // canonical bytes with no newline added.
      write(folder / ("alpha." + std::to_string(seq) + ".json"), contract::canonical(receipt));
    }
    return folder;
  }

  // Fills the placeholders of a stored page with values that change from run to run, such as the
  // double's port and the temporary folder.
  std::string golden(const std::string& name, const std::map<std::string, std::string>& values) {
    // A page that cannot be opened reads as empty text, so the comparison in the test fails
    // instead of the read throwing.
    std::ifstream in(std::string(WITNESS_TEST_SOURCE_DIR) + "/verify_pages/" + name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const auto& [from, to] : values) text = replace_all(text, from, to);
    return text;
  }

  PrivateKey owner_ = private_from_bytes(witness::testing::hex(ALPHA_SEED));
};

TEST_F(Verify, ListedWitnessThatHoldsTheHeadAgrees) {
  auto w = witness_with({3, 5});
  // The listed address ends in a slash and the one given to --from does not; they must still be
  // taken as the same witness.
  list({{WITNESS_DID, "Test Witness", w->base() + "/"}});
  VerifyRun r = run(words(w->base()), "2026-03-01T10:30:00Z");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.page(), golden("agrees.txt", {{"{BASE}", w->base()}, {"{HEAD}", path("head").string()}}));
  // Stops the test here when there are too few lines, since the next check reads the third one.
  ASSERT_GE(r.err.size(), 3u);
  // The order of the addresses is part of what is held: key, receipt of the newest row, rows, then
  // the latest fold.
  EXPECT_EQ(r.err[2], "fetched: " + w->base() + "/witness/v1/key, " + w->base() + "/witness/v1/pins/alpha/receipt, " +
                          w->base() + "/witness/v1/pins/alpha, " + w->base() + "/witness/v1/folds/latest");

  // Given with trailing slashes, the source is the base address without them.
  VerifyRun j = run(words(w->base() + "//", {"--json"}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(j.code, 0);
  EXPECT_EQ(j.line()["source"], w->base());
  ASSERT_EQ(j.out.size(), 1u);
  const json line = j.line();
  EXPECT_EQ(line["verdict"], "AGREES");
  EXPECT_EQ(line["word"], "VERIFIED");
  EXPECT_EQ(line["listed"], true);
  EXPECT_EQ(line["witness"]["key_id"], WITNESS_KEY_ID);
  EXPECT_EQ(line["witness"]["name"], "Test Witness");
  EXPECT_EQ(line["pin"],
            json({{"witness_seq", 2}, {"n", 5}, {"chain", chain_of(5)}, {"received_at", "2026-03-01T10:00:00Z"}}));
  EXPECT_EQ(line["pins"], 2);
  EXPECT_EQ(line["stale"], false);
  EXPECT_EQ(line["head"], json({{"chain", chain_of(5)}, {"kind", "head"}, {"n", 5}, {"v", 1}}));
  EXPECT_EQ(line["expected_head"]["file"], path("head").string());
  EXPECT_EQ(line["served_at"], "2026-03-01T10:00:00Z");
  // Nothing has been folded, so both rows wait. The double answers 404 for the fold, and that
  // answer still counts as knowing the state of the folds: fold_known is true.
  EXPECT_EQ(line["waiting"]["count"], 2);
  EXPECT_EQ(line["waiting"]["fold_known"], true);
  // Sorted keys, ", " and ": ", pure ASCII.
  EXPECT_TRUE(j.out[0].starts_with("{\"computed_here\": [\"the head, read from "));
}

TEST_F(Verify, FoldedDaysNoLongerWaitAndANewerPinMakesTheHeadThePast) {
  auto w = witness_with({3, 5});
  // Folds the two rows received so far, witness_seq 1 and 2. The clock moves on before the next
  // add, so row 3 falls on 2026-03-02 and stays outside this fold.
  w->fold_day("2026-03-01");
  w->clock = [] { return at("2026-03-02T09:00:00Z"); };
  add(*w, 9, chain_of(9));
  VerifyRun r = run(words(w->base(), {"--json"}), "2026-03-02T09:10:00Z");
  // The witness does hold the head at witness_seq 2, so the run succeeds; that the head is no
  // longer the newest is told by replay and reason, not by the exit code.
  EXPECT_EQ(r.code, 0);
  const json line = r.line();
  EXPECT_EQ(line["replay"], "the past: REFUSE as permission, keep as evidence");
  EXPECT_EQ(line["reason"],
            "the pin at witness_seq 2 holds this head, but the witness holds a newer pin, n 9 at witness_seq 3; this "
            "head is the past");
  EXPECT_EQ(line["waiting"]["count"], 1);
  EXPECT_EQ(line["waiting"]["fold_day"], "2026-03-01");
  // The first and last waiting seq; with only row 3 waiting, both are 3.
  EXPECT_EQ(line["waiting"]["seqs"], json({3, 3}));
  // The default list is empty, so the witness is named under unlisted by the first 16 characters
  // of its key_id.
  EXPECT_EQ(line["listed"], false);
  EXPECT_EQ(line["signed_by"]["unlisted"], WITNESS_KEY_ID.substr(0, 16));
}

TEST_F(Verify, SameNWithAnotherChainIsRewritten) {
  auto w = witness_with({3, 5});
  // Same n as the pin at witness_seq 2 but another chain. Two different ledgers at one n is the
  // case that gives exit code 1, apart from the 2 of a run that could not decide.
  head(5, FF);
  VerifyRun r = run(words(w->base(), {"--json"}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.line()["verdict"], "REWRITTEN AFTER THE FACT");
  EXPECT_EQ(r.line()["word"], "BROKEN");
  EXPECT_EQ(r.line()["replay"], "n equal, chain differs: REFUSE, field chain (the ledger was rewritten)");
}

TEST_F(Verify, RewrittenFromAnExportCopyPage) {
  const fs::path folder = export_folder(exports::testing::write_vector_export());
  head(5, FF);
  VerifyRun r = run(words(folder.string()), "2026-03-05T07:00:00Z");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.page(), golden("rewritten.txt", {{"{EXPORT}", folder.string()}, {"{HEAD}", path("head").string()}}));
  // For a folder the last progress line tells what was recomputed from the copy, where a live
  // source has a list of fetched addresses.
  EXPECT_EQ(r.err.back(), "computed here: the row chains and pins of the export copy at " + folder.string() +
                              ", with its statement, its folds and their signatures, checked again; the head looked "
                              "for among the pins");
}

TEST_F(Verify, ExportWithoutAFoldAndWithEveryReceiptIsPending) {
  const exports::ExportFiles files = export_without_folds();
  const fs::path folder = export_folder(files);
  // Alpha has four rows in the export and no fold covers them, so all four receipts are needed for
  // the head to count as pending.
  const fs::path receipts = keep_receipts(files, {1, 2, 3, 4});
  list({{WITNESS_DID, "Vector Witness", "https://witness.example"}});
  head(12, chain_of(12));
  VerifyRun r = run(words(folder.string(), {"--receipts", receipts.string()}), "2026-03-05T07:00:00Z");
  // Pending has its own exit code, 3, between neither agreement (0) nor a failure to decide (2).
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.page(), golden("pending.txt", {{"{EXPORT}", folder.string()},
                                             {"{RECEIPTS}", receipts.string()},
                                             {"{HEAD}", path("head").string()}}));

  VerifyRun j = run(words(folder.string(), {"--receipts", receipts.string(), "--json"}), "2026-03-05T07:00:00Z");
  EXPECT_EQ(j.code, 3);
  EXPECT_EQ(j.line()["word"], "PENDING");
  EXPECT_TRUE(j.line()["promise"].get<std::string>().starts_with("the witness's signed folds of 2026-03-01 to"));
  // For an export copy stale is null, while an answer from a live witness gives true or false.
  EXPECT_EQ(j.line()["stale"], nullptr);
  EXPECT_EQ(j.line()["rollback_check"]["copy"], true);
}

TEST_F(Verify, PendingNeedsAReceiptForEveryRowAfterTheFold) {
  const exports::ExportFiles files = export_without_folds();
  const fs::path folder = export_folder(files);
  head(12, chain_of(12));
  // The second case keeps the receipt of row 4, which holds the head, and lacks only that of row
  // 3. One gap before the head is enough to lose the pending verdict.
  struct Case {
    std::vector<std::int64_t> kept;
    bool give_folder;
    std::string why;
  } cases[] = {
      {{}, false, "no receipts folder was given"},
      {{1, 2, 4},
       true,
       "matches the row of namespace alpha at witness_seq 3, and every row after the latest signed "
       "fold needs one"},
  };
  for (const Case& c : cases) {
    // Clears the receipts of the case before, which would otherwise fill the gap this case is
    // about.
    fs::remove_all(path("receipts"));
    const fs::path receipts = keep_receipts(files, c.kept);
    std::vector<std::string> more = {"--json"};
    if (c.give_folder) more = {"--json", "--receipts", receipts.string()};
    VerifyRun r = run(words(folder.string(), more), "2026-03-05T07:00:00Z");
    // Without the full set the same export and head give 2, not the 3 of the pending test.
    EXPECT_EQ(r.code, 2) << c.why;
    EXPECT_EQ(r.line()["verdict"], "COULD NOT LOOK");
    const std::string note = r.line()["notes"].back();
    EXPECT_TRUE(note.starts_with("the pin at witness_seq 4 holds this head and may only be waiting")) << note;
    EXPECT_NE(note.find(c.why), std::string::npos) << note;
  }
}

TEST_F(Verify, ExportThatFailsItsOwnCheckGivesItsProblemsAndNoRows) {
  exports::ExportFiles files = exports::testing::write_vector_export();
  Json rows = witness::read_json(files.at("pins/alpha.json").bytes);
  // Element 1 is the row at witness_seq 2. Its time is changed and nothing is sealed again, so the
  // stored row no longer fits its chain.
  rows.as_array()[1]["received_at"] = "2026-03-01T12:00:01Z";
  files["pins/alpha.json"].bytes = dumps(rows);
  const fs::path folder = export_folder(files);
  VerifyRun r = run(words(folder.string(), {"--json"}), "2026-03-05T07:00:00Z");
  EXPECT_EQ(r.code, 2);
  const json problems = r.line()["problems"];
  // The first entry is a heading, so at least one more must follow it with the actual finding.
  ASSERT_GE(problems.size(), 2u);
  EXPECT_EQ(problems[0], "the export does not verify:");
  // Nothing read from a copy that fails its check is passed on: the waiting rows, the pending pins
  // and the witness's identifier are null.
  EXPECT_EQ(r.line()["waiting"], nullptr);
  EXPECT_EQ(r.line()["pending_pins"], nullptr);
  EXPECT_EQ(r.line()["witness"]["id"], nullptr);

  VerifyRun missing = run(words(path("nowhere").string(), {"--json"}), "2026-03-05T07:00:00Z");
  EXPECT_EQ(missing.line()["problems"], json({path("nowhere").string() + " is not a folder that can be read"}));
  // Uses an unaltered export in its own folder, so the only thing wrong is the namespace. The copy
  // verifies, and the witness is named even though there are no pins to compare.
  VerifyRun other_ns = run({"verify", "--head", path("head").string(), "--namespace", "gamma", "--from",
                            export_folder(exports::testing::write_vector_export(), "good").string(), "--witnesses",
                            path("list.json").string(), "--json"},
                           "2026-03-05T07:00:00Z");
  EXPECT_EQ(other_ns.line()["problems"], json({"the export holds no pins for namespace gamma"}));
  EXPECT_EQ(other_ns.line()["witness"]["id"], WITNESS_DID);
}

TEST_F(Verify, KeptReceiptsMustMatchTheirRows) {
  const exports::ExportFiles files = exports::testing::write_vector_export();
  const fs::path folder = export_folder(files);
  // Receipt 1 stays right and receipt 2 is overwritten below. The replacement is signed with the
  // witness's real key, so the signature holds and only the comparison with the row can find the
  // difference.
  const fs::path receipts = keep_receipts(files, {1, 2});
  // A receipt of the witness for row 2 naming another head: the row held there is another row.
  write(receipts / "alpha.2.json",
        contract::canonical(contract::make_receipt(exports::testing::witness_key(), "alpha", contract::make_head(5, FF),
                                                   2, "2026-03-01T12:00:00Z")));
  VerifyRun r = run(words(folder.string(), {"--receipts", receipts.string(), "--json"}), "2026-03-05T07:00:00Z");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.line()["problems"], json({"alpha.2.json is the witness's signed receipt for witness_seq 2, but the row "
                                        "held at that place is another row"}));
  EXPECT_EQ(r.line()["rollback_check"]["problems"], true);
  // Both receipts are counted as looked at, the one that does not match included.
  EXPECT_EQ(r.line()["rollback_check"]["receipts"], 2);
}

TEST_F(Verify, RowsAnswered404NamingNamespacePage) {
  // With no pins at all the double answers 404 with field namespace for both the receipt and the
  // rows.
  auto w = witness_with({});
  list({{"did:key:z6MkhaXgBZDvotDkL5257faiztiGiC2QtKLGpbnnEGta2doK", "Someone Else", "https://elsewhere.example"}});
  VerifyRun r = run(words(w->base()), "2026-03-01T10:30:00Z");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.page(), golden("could_not_look.txt", {{"{BASE}", w->base()}, {"{HEAD}", path("head").string()}}));
}

TEST_F(Verify, ListGivenAsAnAddressIsFetchedFirstAndNamesTheAddress) {
  auto w = witness_with({5});
  const std::string other = "did:key:z6MkhaXgBZDvotDkL5257faiztiGiC2QtKLGpbnnEGta2doK";
  // The list gives the double's address, with slashes at its end, but another identifier. This
  // separates matching by address from matching by key.
  const std::string body = json({{"v", 1},
                                 {"issued", "2026-01-01T00:00:00Z"},
                                 {"witnesses", {{{"id", other}, {"name", "Old Name"}, {"url", w->base() + "//"}}}}})
                               .dump();
  int list_requests = 0;
  // Declared after body and list_requests, which its handler uses by reference, so it is destroyed
  // first and its thread has ended before they go.
  testing::WitnessDouble lists([&](httplib::Server& s) {
    s.Get("/list.json", [&](const httplib::Request&, httplib::Response& res) {
      ++list_requests;
      res.set_content(body, "application/json");
    });
  });
  std::vector<std::string> given = words(w->base(), {"--json"});
  // Word 8 is the value of --witnesses.
  given[8] = lists.base() + "/list.json";
  VerifyRun r = run(given, "2026-03-01T10:30:00Z");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.line()["fetched"][0], lists.base() + "/list.json");
  EXPECT_EQ(r.line()["notes"][0], w->base() + " is on the list of witnesses as Old Name (" + other +
                                      "), but the witness there serves another identifier");
  // An address on the list is not enough: the identifier served there differs from the listed one,
  // so the witness stays unlisted.
  EXPECT_EQ(r.line()["listed"], false);
  EXPECT_EQ(r.line()["signed_by"]["listed"], 1);

  // Refused before any fetch: the list is not asked either.
  given.push_back("--expect");
  given.push_back(FF);
  EXPECT_EQ(run(given, "2026-03-01T10:30:00Z").code, 2);
  // Still the one request of the first run, so the second was refused before the list was fetched.
  EXPECT_EQ(list_requests, 1);
}

TEST_F(Verify, ExpectWithAnotherChainIsRefusedBeforeAnyRequest) {
  auto w = witness_with({5});
  VerifyRun r = run(words(w->base(), {"--expect", FF}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(r.code, 2);
  ASSERT_EQ(r.out.size(), 1u);
  EXPECT_EQ(r.out[0], "refused: field expect: the head file " + path("head").string() + " holds n 5 with the chain " +
                          chain_of(5) + ", not " + FF +
                          "; this is not the head you meant to check, so nothing was fetched");
  // The double counts requests for its key, and the key comes first among the fetched addresses,
  // so zero shows that the witness was not asked.
  EXPECT_EQ(w->key_requests(), 0);

  // A value of the wrong form gets its own reason, different from a well-formed chain that is not
  // the head's.
  VerifyRun j = run(words(w->base(), {"--expect", "nothex", "--json"}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(j.code, 2);
  EXPECT_EQ(j.line(),
            json({{"refused",
                   {{"field", "expect"}, {"reason", "must be the 64 lower case hex characters of a head's chain"}}}}));
  EXPECT_EQ(w->key_requests(), 0);
}

TEST_F(Verify, InputRefusalsComeBeforeAnyFetch) {
  auto w = witness_with({5});
  // Each case breaks one option: a limit of zero, a did:key that cannot be read, a key_id neither
  // lower case nor 64 long, and a file where a folder is needed.
  struct Case {
    std::vector<std::string> more;
    std::string field;
  } cases[] = {
      {{"--stale-after", "0"}, "stale_after"},
      {{"--owner", "did:key:nope"}, "owner"},
      {{"--witness-key-id", "ABC"}, "witness_key_id"},
      {{"--receipts", path("head").string()}, "receipts"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> more = c.more;
    more.push_back("--json");
    VerifyRun r = run(words(w->base(), more), "2026-03-01T10:30:00Z");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.line()["refused"]["field"], c.field);
  }
  std::vector<std::string> bad_ns = words(w->base());
  // Word 4 is the namespace; the upper case letter makes it invalid.
  bad_ns[4] = "Alpha";
  EXPECT_EQ(run(bad_ns, "2026-03-01T10:30:00Z").out.at(0).rfind("refused: field namespace: ", 0), 0u);
  // Checked once at the end, so it covers all the runs above.
  EXPECT_EQ(w->key_requests(), 0);
}

TEST_F(Verify, AnotherWitnessKeyIdIsRefusedAfterTheRead) {
  auto w = witness_with({5});
  VerifyRun r = run(words(w->base(), {"--witness-key-id", FF}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out.at(0), "refused: field witness_key_id: the witness read is under the key_id " + WITNESS_KEY_ID +
                             ", not the one given");
  // Which key the witness uses is known only after asking it, so unlike the input refusals this
  // one costs one key request. The run then gives no list of fetched addresses.
  EXPECT_EQ(w->key_requests(), 1);
  for (const std::string& line : r.err) EXPECT_FALSE(line.starts_with("fetched:"));
}

TEST_F(Verify, StaleExactlyAfterTheLimit) {
  auto w = witness_with({5});
  // The answer is signed at 10:00:00 and read at 10:10:00, an age of exactly 600 seconds. The
  // limit itself is still in time; 601 seconds in the next run is late.
  VerifyRun on_time = run(words(w->base(), {"--json", "--stale-after", "600"}), "2026-03-01T10:10:00Z");
  EXPECT_EQ(on_time.line()["stale"], false);
  VerifyRun late = run(words(w->base(), {"--json", "--stale-after", "600"}), "2026-03-01T10:10:01Z");
  EXPECT_EQ(late.line()["stale"], true);
  // Staleness is a warning beside the verdict and leaves the exit code at 0.
  EXPECT_EQ(late.code, 0);
  // The age of 601 seconds is put in words without its seconds, so age and limit both read 10
  // minutes.
  EXPECT_EQ(late.line()["notes"].back(),
            "the witness signed this answer at 2026-03-01T10:00:00Z, 10 minutes before this machine's clock, more "
            "than the limit of 10 minutes; it is the witness's own answer, but the witness may hold newer pins: ask "
            "it again");
  // This machine's clock is 2 seconds behind the witness's, which makes the age negative. That is
  // noted but not taken as stale.
  VerifyRun ahead = run(words(w->base(), {"--json"}), "2026-03-01T09:59:58Z");
  EXPECT_EQ(ahead.line()["stale"], false);
  EXPECT_NE(ahead.line()["notes"].back().get<std::string>().find("2 seconds ahead of this machine's clock"),
            std::string::npos);
}

TEST_F(Verify, OwnerGivenThatDoesNotHoldThePins) {
  auto w = witness_with({5});
  // The key_id of a fresh key, valid in form but not the one that signed the pins.
  const std::string other = key_id(public_bytes(generate()));
  VerifyRun r = run(words(w->base(), {"--json", "--owner", other}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.line()["verdict"], "COULD NOT LOOK");
  EXPECT_NE(r.line()["problems"][0].get<std::string>().find("not by the owner key given with --owner"),
            std::string::npos);
  // The witness and the head are still reported, since only the owner of the pins is in doubt.
  EXPECT_EQ(r.line()["witness"]["key_id"], WITNESS_KEY_ID);
  EXPECT_EQ(r.line()["head"]["n"], 5);
  // The owner's own did:key is taken in place of its key_id.
  VerifyRun own =
      run(words(w->base(), {"--json", "--owner", did_from_public(public_bytes(owner_))}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(own.code, 0);
}

TEST_F(Verify, ServedReceiptOfAnOlderRowLeavesTheRestUncovered) {
  auto w = witness_with({1, 2, 3, 4, 5});
  // The receipt of row 3 vouches for rows 1 to 3 through their chain. Rows 4 and 5 are served but
  // uncovered, so the head at n 5 gets no AGREES even though row 5 holds it.
  w->receipt_seq = 3;
  VerifyRun r = run(words(w->base(), {"--json"}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.line()["pins"], 3);
  EXPECT_EQ(r.line()["notes"][0],
            "2 of the 5 rows of namespace alpha fall after the newest row the witness signed a receipt for, so no "
            "witness signature covers them yet: they can show a disagreement but do not count toward AGREES");
  EXPECT_EQ(r.line()["reason"], "the head given, n 5, is newer than the newest covered pin, n 3");
}

TEST_F(Verify, OldTipPinsStayAsEvidenceAndTheirReceiptsCoverRows) {
  auto w = witness_with({});
  // A pin of the older shape carries a tip in place of a head. It takes witness_seq 1, which moves
  // the pins of n 3 and n 5 to 2 and 3.
  const Json tip = JsonObject{{"n", 1}, {"chain", std::string(32, 'c')}};
  w->add_pin(older::make_pin(owner_, "alpha", tip, Json(), w->clock(), WITNESS_DID), std::nullopt);
  add(*w, 3, chain_of(3));
  add(*w, 5, chain_of(5));
  VerifyRun r = run(words(w->base(), {"--json"}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.line()["pin"]["witness_seq"], 3);

  // The served receipt is the old receipt of row 1: one row covered, and it holds no head.
  const Json first = w->rows("alpha").front();
  // Only the receipt's path is changed; key, rows and fold are served as before.
  w->tamper_get = [&](const std::string& path, PinningWitness::Answer& a) {
    if (path == "/witness/v1/pins/alpha/receipt") a.body = dumps(older::make_receipt(w->key(), first, 1));
  };
  VerifyRun old = run(words(w->base(), {"--json"}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(old.code, 2);
  // The old receipt is valid and covers row 1, so there is no problem to report. The head still
  // cannot be judged, because the one covered row names no head to compare.
  EXPECT_EQ(old.line()["problems"], json::array());
  EXPECT_EQ(old.line()["pins"], 1);
  EXPECT_EQ(old.line()["reason"], "no pin of the contract shape is covered by a witness signature yet");
  EXPECT_EQ(old.line()["witnessed_head"]["n"], nullptr);
  VerifyRun page = run(words(w->base()), "2026-03-01T10:30:00Z");
  EXPECT_NE(page.page().find("latest witnessed head: an old tip pin at witness_seq 1, received by the witness at "
                             "2026-03-01T10:00:00Z, 30 minutes ago by this machine's clock"),
            std::string::npos)
      << page.page();

  // The second of two old pins the same day, its receipt giving it the first place.
  auto later = witness_with({});
  later->add_pin(older::make_pin(owner_, "alpha", tip, Json(), later->clock(), WITNESS_DID), std::nullopt);
  const Json tip2 = JsonObject{{"n", 2}, {"chain", std::string(32, 'd')}};
  later->add_pin(older::make_pin(owner_, "alpha", tip2, Json(), later->clock(), WITNESS_DID), std::nullopt);
  // Taken from the log after both pins are in, so it is the second row of its day, while the
  // receipt below claims the first place.
  const Json second = later->rows("alpha").back();
  later->tamper_get = [&](const std::string& path, PinningWitness::Answer& a) {
    if (path == "/witness/v1/pins/alpha/receipt") a.body = dumps(older::make_receipt(later->key(), second, 1));
  };
  VerifyRun wrong = run(words(later->base(), {"--json"}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(wrong.line()["problems"],
            json({"the receipt of its newest row: field seq_in_day: does not match the served rows of its day"}));
}

TEST_F(Verify, ForgedAnswersAreProblemsAndTheDidIsDropped) {
  auto w = witness_with({5});
  // The hook runs after the double has signed, so the changed served_at no longer fits the
  // envelope's signature.
  w->tamper_get = [](const std::string& path, PinningWitness::Answer& a) {
    if (path == "/witness/v1/pins/alpha") {
      Json answer = witness::read_json(a.body);
      answer["envelope"]["served_at"] = "2030-01-01T00:00:00Z";
      a.body = dumps(answer);
    }
  };
  VerifyRun r = run(words(w->base(), {"--json"}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(
      r.line()["problems"][0].get<std::string>().starts_with("the witness's answer for the pins: field "
                                                             "envelope.sig"))
      << r.line()["problems"][0];
  // The identifier is withheld once an answer fails its signature, while the key_id stays so that
  // a reader can tell which key was meant.
  EXPECT_EQ(r.line()["witness"]["id"], nullptr);
  EXPECT_EQ(r.line()["witness"]["key_id"], WITNESS_KEY_ID);

  // Replaces the hook above, so the rows are honest again. The added newline leaves the same JSON
  // value, which shows that the bytes themselves are compared and not just what they parse to.
  w->tamper_get = [](const std::string& path, PinningWitness::Answer& a) {
    if (path == "/witness/v1/pins/alpha/receipt") a.body += "\n";
  };
  VerifyRun receipt = run(words(w->base(), {"--json"}), "2026-03-01T10:30:00Z");
  EXPECT_EQ(receipt.line()["problems"][0],
            "the receipt of its newest row: field receipt: is not sent as its canonical bytes");
}

TEST_F(Verify, WitnessValuesNeverReachTheTerminalUncleaned) {
  auto w = witness_with({5});
  // Terminal control sequences in both fields of a refusal: one that clears the screen, and one
  // that sets the window title, placed after 600 characters.
  w->tamper_get = [](const std::string& path, PinningWitness::Answer& a) {
    if (path == "/witness/v1/pins/alpha") {
      a.status = 418;
      a.body = json({{"field", "x\x1b[2J"}, {"reason", std::string(600, 'r') + "\x1b]0;owned\x07"}}).dump();
    }
  };
  // Both the page and the JSON line are checked, on out as well as err, since each can end up on a
  // terminal.
  for (const std::vector<std::string>& more : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
    VerifyRun r = run(words(w->base(), more), "2026-03-01T10:30:00Z");
    EXPECT_EQ(r.code, 2);
    for (const auto& stream : {r.out, r.err}) {
      for (const std::string& line : stream) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
      }
    }
  }
  VerifyRun r = run(words(w->base()), "2026-03-01T10:30:00Z");
  // The reason is cut to 500 characters where it is put in, and the page's problem line
  // once more, whole.
  EXPECT_EQ(
      r.out.at(2),
      ("problem: the witness answered status 418 for the pins: field x?[2J: " + std::string(500, 'r')).substr(0, 500));
}

// Tests compare on its own with hand-made rows, so that how many rows are covered can be set
// freely without a double.
TEST(VerifyCompare, WhereAHeadStands) {
  const PrivateKey owner = generate();
  std::vector<Json> rows;
  // Gives n 3, 5 and 9 at seq 1, 2 and 3, each row chained to the one before and the first to
  // ZERO_CHAIN.
  for (std::int64_t n : {3, 5, 9}) {
    rows.push_back(log::make_row(
        static_cast<std::int64_t>(rows.size()) + 1, "2026-03-01T10:00:00Z",
        contract::make_pin(owner, "alpha", contract::make_head(n, chain_of(n)), at("2026-03-01T10:00:00Z")),
        rows.empty() ? std::string(log::ZERO_CHAIN) : rows.back().find("chain")->as_string(),
        to_hex(public_bytes(owner))));
  }
  struct Case {
    std::int64_t n;
    std::string chain;
    // How many rows, counted from the oldest, a witness signature covers. With 2, the pins of n 3
    // and n 5 count toward AGREES and the pin of n 9 does not, so the head of n 9 gives
    // COULD_NOT_LOOK although row 3 holds it.
    std::size_t covered;
    std::string verdict;
    // Empty when nothing is covered, since there is then no pinned head to place the given one
    // against.
    std::optional<std::string> replay;
  } cases[] = {
      {5, chain_of(5), 2, AGREES, std::string(contract::THE_PAST)},
      {9, chain_of(9), 3, AGREES, std::string(contract::CURRENT)},
      {9, FF, 1, REWRITTEN, std::string(contract::CHAIN_DIFFERS)},  // uncovered, all the same
      {12, chain_of(12), 3, COULD_NOT_LOOK, std::string(contract::THE_PAST)},
      {4, chain_of(4), 3, COULD_NOT_LOOK, std::string(contract::UNKNOWN)},
      {9, chain_of(9), 2, COULD_NOT_LOOK, std::string(contract::THE_PAST)},
      {3, chain_of(3), 0, COULD_NOT_LOOK, std::nullopt},
  };
  for (const Case& c : cases) {
    const Comparison got = compare(contract::make_head(c.n, c.chain), rows, c.covered);
    EXPECT_EQ(got.verdict, c.verdict) << c.n << " " << c.covered;
    EXPECT_EQ(got.replay, c.replay) << c.n << " " << c.covered;
  }
  // n 4 falls between the pins of n 3 and n 5. The rows alone cannot tell whether such a head
  // belongs to the same ledger, so the reason leaves that to the checker.
  EXPECT_EQ(compare(contract::make_head(4, chain_of(4)), rows, 3).reason,
            "the head given, n 4, is older than the newest covered pin, n 9, and no pin holds n 4; whether it leads "
            "to the pinned head is for the checker, which holds the ledger");
  EXPECT_EQ(compare(contract::make_head(3, chain_of(3)), rows, 0).reason,
            "no pin of the contract shape is covered by a witness signature yet");
}

TEST(VerifyAgeWords, InWords) {
  // At most two units are given, with the smaller ones dropped and zeros left out: 90061 seconds
  // is a day, an hour, a minute and a second and reads "1 day 1 hour", while 86460 has no hours
  // and reads "1 day 1 minute".
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "less than a minute"}, {59, "less than a minute"}, {60, "1 minute"},          {3660, "1 hour 1 minute"},
      {90061, "1 day 1 hour"},   {172800, "2 days"},         {86460, "1 day 1 minute"}, {7200, "2 hours"},
  };
  for (const auto& [seconds, words] : cases) EXPECT_EQ(age_words(seconds), words) << seconds;
}

// The built program without --witnesses reads WITNESSES.json beside it; there is none in
// the build, so the run is refused naming witnesses before the head file is read.
TEST_F(Verify, ProgramWithoutItsDefaultListIsRefused) {
  const fs::path program = WITNESS_PROGRAM;
  // A list beside the program would be taken as the default and the refusal would not happen, so
  // the test is skipped rather than failed.
  if (fs::exists(program.parent_path() / "WITNESSES.json")) GTEST_SKIP() << "a default list stands beside the program";
  const fs::path out = path(".out");
  // Runs the built program as a child, since the default list is looked for beside it. The head
  // file does not exist, so a refusal naming witnesses also shows that the list is settled before
  // the head is read.
  const int status = witness::testing::run_child(
      program.string(),
      {"verify", "--head", path("missing-head").string(), "--namespace", "alpha", "--from", "http://127.0.0.1:9"},
      {out, path(".err")});
  EXPECT_EQ(witness::testing::exit_code(status), 2);
  EXPECT_TRUE(read(out).starts_with("refused: field witnesses: ")) << read(out);
}

}  // namespace
}  // namespace witness::client
