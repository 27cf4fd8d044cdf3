// pin against the loopback witness double: its lines and exit codes, what it writes into
// the receipts folder (and what it never writes), its refusals in the order they come,
// and pins cut off midway followed by a pin that goes through.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "client_test_folder.h"
#include "client_witness_double.h"
#include "program_child.h"
#include "witness/client/canonical.h"
#include "witness/client/key_file.h"
#include "witness/client/plain_words.h"
#include "witness/client/receipts_folder.h"
#include "witness/client/runner.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/canonical_json.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;
using testing::PinningWitness;

const std::string NS = "pelorin-0123456789abcdef";
// Both chains are 64 characters of lower case hex and they differ, so a receipt with the same n
// can still name another head.
const std::string CHAIN_A(64, 'a');
const std::string CHAIN_B(64, 'b');

// A code of -1 stands for a program that did not exit by itself; the killed run in the cut-off
// test checks for that value.
struct PinRun {
  int code = -1;
  std::vector<std::string> lines;
  std::string err;
};

// A line end closes a line and does not open another, so text that ends in one gives no empty last
// line. An empty line in the middle is kept: a, two line ends, then b gives three lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> v;
  std::size_t from = 0;
  while (from < text.size()) {
    auto nl = text.find('\n', from);
    // When no further line end is found, nl is npos, and substr cuts the huge count that results
    // to the rest of the text.
    v.push_back(text.substr(from, nl - from));
    from = nl == std::string::npos ? text.size() : nl + 1;
  }
  return v;
}

// Each test starts with an owner key and a head file but no receipts folder, since making that is
// the client's work. run calls the client inside this process and program starts the built one;
// both give a PinRun, so the same expectations fit either.
class Pin : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    fs::create_directory(path("keys"));
    ::chmod(path("keys").c_str(), 0700);
    key_file::create(key());
    head_file("head", 5, CHAIN_A);
  }

  fs::path key() const { return path("keys") / "owner.key"; }
  fs::path receipts() const { return path("receipts"); }

  // A head file as the seal's head command prints it.
  fs::path head_file(const std::string& name, std::int64_t n, const std::string& chain, const std::string& end = "\n") {
    // The canonical form has no line end of its own, so end alone decides how the file closes.
    // Some tests pass a carriage return and newline to show that form is read too.
    write(path(name), contract::canonical(contract::make_head(n, chain)) + end);
    return path(name);
  }

  std::vector<std::string> args(const PinningWitness& w, const std::string& head = "head") {
    // A complete and valid command line. Tests of refusals change one thing in it, so that thing
    // is what gets refused.
    return {"pin",  "--head", path(head).string(), "--namespace",      NS, "--key", key().string(),
            "--to", w.base(), "--receipts",        receipts().string()};
  }
  // The added words come after those of args, and the tests count on the last value of a repeated
  // option being used: a second --to or --receipts replaces the first.
  static std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }

  // In this process, with short time limits.
  PinRun run(const std::vector<std::string>& words,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    PinRun r;
    RunIo io;
    io.results = [&](const std::string& l) { r.lines.push_back(l); };
    io.errors = [&](const std::string& l) { r.err += l + "\n"; };
    // Set for each run, so a test can make the client give up on a slow witness within a fraction
    // of a second.
    io.http.timeout = timeout;
    r.code = run_client(words, PROGRAM_NAME, io);
    return r;
  }

  // The built program; `kill_after` kills it that long after it started.
  PinRun program(const std::vector<std::string>& words, std::optional<std::chrono::milliseconds> kill_after = {}) {
    fs::path out = path(".out"), err = path(".err");
    const int status = witness::testing::run_child(WITNESS_PROGRAM, words, {out, err}, kill_after);
    PinRun r;
    r.code = witness::testing::exit_code(status);
    r.lines = split_lines(read(out));
    r.err = read(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  std::set<std::string> listing() const {
    std::set<std::string> names;
    std::error_code ec;
    // With the error code passed in, a folder that does not exist gives an empty set instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(receipts(), ec)) names.insert(e.path().filename().string());
    return names;
  }

  // The two lines that pin prints for a refusal of its own. The sentence comes from plain_own, so
  // these tests check field and reason and leave the wording to the plain-words tests.
  std::vector<std::string> refused(const std::string& field, const std::string& reason) {
    return {"refused: field " + field + ": " + reason, "in plain words: " + plain_own(field)};
  }
  // A witness.json that cannot be read is said to be one, whatever the field.
  std::vector<std::string> record_refused(const std::string& field, const std::string& reason) {
    return {"refused: field " + field + ": " + reason, "in plain words: " + std::string(PLAIN_RECORD_UNREADABLE)};
  }
};

TEST_F(Pin, FirstPinKeepsRecordAndReceiptThenTheSameHeadWritesNothing) {
  PinningWitness w;
  PinRun first = program(plus(args(w), {"--client-version", "pelorin-desktop/0.1.7"}));
  ASSERT_EQ(first.code, 0) << first.err;
  const std::string receipt_path = (receipts() / (NS + ".1.json")).string();
  ASSERT_EQ(first.lines.size(), 3u);
  EXPECT_EQ(first.lines[0], "pinned namespace " + NS + ": head n 5, chain " + CHAIN_A);
  // Only the first two digits of the year are compared, since the time changes from run to run.
  EXPECT_TRUE(first.lines[1].starts_with("witness " + w.key_id() + " took it as witness_seq 1 at 20"))
      << first.lines[1];
  EXPECT_EQ(first.lines[2], "receipt stored at " + receipt_path);
  EXPECT_EQ(w.last_header("Client-Version"), "pelorin-desktop/0.1.7");
  // No pin key was given, so no Authorization header may go out.
  EXPECT_FALSE(w.header_sent("Authorization"));

  // The whole set is compared, so a part file left behind by the writing would fail here.
  EXPECT_EQ(listing(), (std::set<std::string>{"witness.json", NS + ".1.json"}));
  // The keys are sorted and a line end closes the record. Later pins into this folder are held to
  // the key id written here.
  EXPECT_EQ(read(receipts() / "witness.json"), "{\"id\":\"" + w.did() + "\",\"key_id\":\"" + w.key_id() +
                                                   "\",\"public_key\":\"" + w.public_key_hex() + "\",\"url\":\"" +
                                                   w.base() + "\",\"v\":2}\n");
  const std::string kept = read(receipt_path);
  Json receipt = contract::parse(kept, "receipt");
  contract::read_receipt(receipt);
  // Writing the parsed receipt canonically gives the stored bytes back, so the file holds nothing
  // extra, not even a line end. The signature is then checked against those same bytes under the
  // witness's public key.
  EXPECT_EQ(contract::canonical(receipt), kept);
  EXPECT_TRUE(contract::verify(receipt, public_bytes(w.key()), kept));

  // The witness answers the same head with its earlier receipt. That counts as success, and the
  // kept file stays byte for byte as it was.
  PinRun again = program(args(w));
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.lines,
            (std::vector<std::string>{"the witness already holds this head: it answered with the receipt already kept",
                                      "receipt kept at " + receipt_path}));
  EXPECT_EQ(listing().size(), 2u);
  EXPECT_EQ(read(receipt_path), kept);

  head_file("head2", 6, CHAIN_B, "\r\n");
  // The folder is given a second time, now with an equals sign, so both spellings of an option are
  // used in one command. The key id passed is the right one, which takes the matching side of that
  // check.
  PinRun next = run(plus(args(w, "head2"), {"--witness-key-id", w.key_id(), "--receipts=" + receipts().string()}));
  EXPECT_EQ(next.code, 0);
  ASSERT_EQ(next.lines.size(), 3u);
  EXPECT_EQ(next.lines[2], "receipt stored at " + (receipts() / (NS + ".2.json")).string());
}

TEST_F(Pin, AReceiptThatIsNotExactlyItsCanonicalBytesIsNeverKept) {
  PinningWitness w;
  // tamper changes an answer the double has already made. One added line end leaves the JSON
  // readable and the signature untouched, yet the receipt is refused: nothing but the exact
  // canonical bytes will do.
  w.tamper = [](PinningWitness::Answer& a) { a.body += "\n"; };
  PinRun r = run(args(w));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.lines, refused("receipt", "the witness's receipt is not sent as its canonical bytes"));
  // witness.json is there although the pin failed: the record of the witness is written before the
  // receipt is judged.
  EXPECT_EQ(listing(), (std::set<std::string>{"witness.json"}));

  // Signed for another witness, or naming another head: refused, nothing kept.
  PinningWitness other;
  // A well-formed receipt for the right namespace and head, signed with the other witness's key.
  // Only the signer is wrong.
  w.tamper = [&](PinningWitness::Answer& a) {
    a.body = contract::canonical(
        contract::make_receipt(other.key(), NS, contract::make_head(5, CHAIN_A), 1, "2026-01-01T00:00:00Z"));
  };
  EXPECT_EQ(run(args(w)).lines,
            refused("key_id", "the receipt is signed for another witness than the one at this URL"));
  // Now the signer is right and the chain is not. n is 5 in both heads, so comparing n alone would
  // miss it.
  w.tamper = [&](PinningWitness::Answer& a) {
    a.body = contract::canonical(
        contract::make_receipt(w.key(), NS, contract::make_head(5, CHAIN_B), 1, "2026-01-01T00:00:00Z"));
  };
  EXPECT_EQ(run(args(w)).lines, refused("head", "the receipt names another head than the pin sent"));
  w.tamper = [&](PinningWitness::Answer& a) {
    // The text searched for is 7 characters long, so this is the first digit of the signature. It
    // becomes f, or 0 if it was f already: still hex and still canonical, which leaves the
    // signature check as the one that has to refuse.
    char& first = a.body[a.body.find("\"sig\":\"") + 7];
    first = first == 'f' ? '0' : 'f';
  };
  PinRun bad_sig = run(args(w));
  EXPECT_EQ(bad_sig.lines, refused("sig", "the receipt does not verify under the witness key"));
  EXPECT_EQ(listing(), (std::set<std::string>{"witness.json"}));
}

TEST_F(Pin, WitnessAnswersOtherThanAReceipt) {
  PinningWitness w;
  // Exit code 1 goes with a refusal that the witness states, 2 with a status that is neither a
  // refusal nor a receipt.
  const struct {
    int status;
    std::string body;
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {402,
       R"({"field":"plan","reason":"no pins left in the pack 7"})",
       1,
       {"refused by the witness: status 402: field plan: no pins left in the pack 7",
        "in plain words: No pins left in the pack this pin key pays from; nothing was pinned and nothing was "
        "charged. Buy another pack on your account, or pin without the pin key to use the free allowance."}},
      {426,
       R"({"field":"Client-Version","reason":"too old"})",
       1,
       {"refused by the witness: status 426: field Client-Version: too old",
        "in plain words: The witness says this version is too old to pin, so nothing was pinned. Your record is "
        "still sealed on this computer. Check for a newer version."}},
      {204,
       "",
       2,
       {"could not pin: the witness answered status 204",
        "in plain words: The witness gave an answer this program does not know, so the pin may not have been "
        "taken. Try again later."}},
      {503, "", 2, {"could not pin: the witness answered status 503", std::string("in plain words: ") + PLAIN_SERVER}},
  };
  for (const auto& c : cases) {
    // Set anew for each case. The double records the pin behind the replaced answer, which the
    // last step of this test relies on.
    w.tamper = [&](PinningWitness::Answer& a) {
      a.status = c.status;
      a.body = c.body;
    };
    PinRun r = run(args(w));
    EXPECT_EQ(r.code, c.code) << c.status;
    EXPECT_EQ(r.lines, c.lines) << c.status;
  }
  EXPECT_EQ(listing(), (std::set<std::string>{"witness.json"}));
  w.tamper = nullptr;
  EXPECT_EQ(run(args(w)).code, 0);  // the witness took it meanwhile; 201 is a receipt like 200
}

TEST_F(Pin, ReceiptsFolderInsideWitnessDataIsRefusedBeforeTheWitnessIsAsked) {
  PinningWitness w;
  fs::create_directories(path("data/a"));
  // The marker lies in data, two levels above the receipts folder asked for, so the search has to
  // climb through the parents and not only look beside the folder. The receipts folder itself does
  // not exist yet.
  write(path("data/_folds.jsonl"), "");
  PinRun r = run({"pin", "--head", path("head").string(), "--namespace", NS, "--key", key().string(), "--to", w.base(),
                  "--receipts", (path("data/a/receipts")).string()});
  EXPECT_EQ(r.code, 1);
  // The message shows the resolved path, which can differ from the one given when the temporary
  // folder is itself reached through a link.
  const std::string data = fs::weakly_canonical(path("data")).string();
  EXPECT_EQ(r.lines, refused("receipts", "lies inside a witness data folder (" + data +
                                             " holds _folds.jsonl); receipts are kept where the ledger owner keeps "
                                             "them, never inside any store"));

  // A witness database beside the folder, found by its first bytes, or by its -wal file.
  fs::create_directories(path("db"));
  // The length is given because the header ends in a zero byte, where a constructor without a
  // length would stop: 15 characters and the zero make 16.
  const std::string header("SQLite format 3\0", 16);
  // The header marks the file as SQLite, and the name pins_log among its bytes marks it as a
  // witness database.
  write(path("db/witness.sqlite"), header + std::string(100, '\0') + "CREATE TABLE pins_log (seq INTEGER)");
  r = run(plus(args(w), {"--receipts", path("db/receipts").string()}));
  EXPECT_EQ(r.lines[0], "refused: field receipts: lies inside a witness data folder (" +
                            fs::weakly_canonical(path("db")).string() +
                            " holds witness.sqlite, a witness database); receipts are kept where the ledger owner "
                            "keeps them, never inside any store");
  fs::create_directories(path("wal"));
  write(path("wal/w.db"), header);
  // The main file holds the header alone here. The table name is only in the -wal file, where
  // SQLite puts changes before they move into the database.
  write(path("wal/w.db-wal"), "....CREATE TABLE pins_log");
  r = run(plus(args(w), {"--receipts", path("wal/receipts").string()}));
  EXPECT_NE(r.lines[0].find("holds w.db, a witness database"), std::string::npos) << r.lines[0];
  // An ordinary SQLite file is not a witness database.
  fs::create_directories(path("plain"));
  // Same header but another table: a folder is not refused merely for having a database in it.
  write(path("plain/notes.db"), header + "CREATE TABLE notes");
  EXPECT_EQ(run(plus(args(w), {"--receipts", path("plain/receipts").string()})).code, 0);

  // This one request belongs to the accepted run just before. The three refused runs asked the
  // witness nothing.
  EXPECT_EQ(w.key_requests(), 1);
  EXPECT_FALSE(fs::exists(path("data/a/receipts")));
}

TEST_F(Pin, KeptReceiptsAndNamesDecideWhatIsNew) {
  PinningWitness w;
  // A junk file under the name the receipt would take.
  fs::create_directories(receipts());
  // The content does not matter: a name that is taken is refused and not overwritten, even when
  // the file is no receipt.
  write(receipts() / (NS + ".1.json"), "junk");
  PinRun r = run(args(w));
  EXPECT_EQ(r.lines,
            refused("witness_seq", "a receipt for witness_seq 1 is already kept; a kept receipt is never replaced"));
  fs::remove(receipts() / (NS + ".1.json"));

  // The witness took that pin meanwhile: the same head now gets its receipt kept.
  ASSERT_EQ(run(args(w)).code, 0);
  EXPECT_TRUE(fs::exists(receipts() / (NS + ".1.json")));

  // witness_seq only goes up, against kept receipts of both shapes.
  head_file("head2", 6, CHAIN_B);
  // The double is made to hand out 1 again for a new head. An equal number is refused just like a
  // lower one.
  w.next_seq = 1;
  EXPECT_EQ(run(args(w, "head2")).lines,
            refused("witness_seq",
                    "the witness answered witness_seq 1, but a receipt with witness_seq 1 is already "
                    "kept for namespace " +
                        NS + "; witness_seq only goes up"));
  // A row of the older shape: n and chain sit in pin.tip, and that chain has 32 characters, not
  // 64. Its receipt is stored as number 9.
  Json row = JsonObject{
      {"seq", 9},
      {"received_at", "2025-01-01T00:00:00Z"},
      {"chain", std::string(64, 'c')},
      {"pin", JsonObject{{"namespace", NS}, {"tip", JsonObject{{"n", 3}, {"chain", std::string(32, 'd')}}}}}};
  write(receipts() / (NS + ".9.json"), witness::dumps(older::make_receipt(w.key(), row)));
  head_file("head3", 7, std::string(64, 'e'));
  // 8 is above the 1 kept in the present shape and below the 9 kept in the older one, so this
  // refusal can only come from reading the older receipt.
  w.next_seq = 8;
  EXPECT_EQ(run(args(w, "head3")).lines,
            refused("witness_seq",
                    "the witness answered witness_seq 8, but a receipt with witness_seq 9 is already "
                    "kept for namespace " +
                        NS + "; witness_seq only goes up"));
  // An older receipt of another witness, or for another namespace, does not count.
  PinningWitness other;
  write(receipts() / (NS + ".20.json"), witness::dumps(older::make_receipt(other.key(), row)));
  head_file("head4", 8, std::string(64, '1'));
  // 10 is above 9 and below 20. Success here means that the 20, signed by the other witness, was
  // left out of the comparison.
  w.next_seq = 10;
  EXPECT_EQ(run(args(w, "head4")).code, 0);
}

TEST_F(Pin, RefusalsBeforeAnythingIsSent) {
  PinningWitness w;
  const std::string hex64(64, 'f');
  // 43 characters and a line end. The line end is allowed and is not part of the key, as the
  // bearer check at the end of the test shows.
  write(path("pin.key"), std::string(43, 'K') + "\r\n", 0600);
  // Mode 640 lets the group read the file, and that is enough to refuse it although the key inside
  // has the right length.
  write(path("open.key"), std::string(43, 'K'), 0640);
  write(path("long.key"), std::string(44, 'K'), 0600);
  // Each case adds words to a command line that is otherwise good. A lone --root is reported at
  // root_n and a lone --root-n at root: the field named is the one left out.
  const struct {
    std::vector<std::string> more;
    std::string field;
    std::string reason;
  } cases[] = {
      {{"--client-version", "Desktop/0.1.7"},
       "client-version",
       "must be <name>/<X.Y.Z>: lower case letters, digits and hyphens, a slash, then three whole numbers with dots "
       "between them; nothing was sent"},
      {{"--client-version="},
       "client-version",
       "must be <name>/<X.Y.Z>: lower case letters, digits and hyphens, a slash, then three whole numbers with dots "
       "between them; nothing was sent"},
      {{"--witness-key-id", "ABC"}, "witness_key_id", "must be 64 lower case hex, the witness key id you were given"},
      {{"--root", hex64}, "root_n", "root and root_n are given together or not at all"},
      {{"--root-n", "5"}, "root", "root and root_n are given together or not at all"},
      {{"--pin-key-file", path("open.key").string()},
       "pin-key-file",
       "the pin key file must be readable by its owner only (mode 600); nothing was sent"},
      {{"--pin-key-file", path("long.key").string()},
       "pin-key-file",
       "the file does not hold a pin key: 43 letters, digits, - and _; nothing was sent"},
      {{"--pin-key-file", path("pin.key").string(), "--to", "http://witness.example"},
       "pin-key-file",
       "a pin key is sent only over https, or over http to this computer's own loopback address: anyone in the "
       "path of a plain http connection could read it and spend the pack; nothing was sent"},
      {{"--namespace", "Bad"},
       "namespace",
       "must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a letter or digit"},
      {{"--to", "ftp://x"}, "to", "only http and https URLs are used"},
  };
  for (const auto& c : cases) {
    PinRun r = run(plus(args(w), c.more));
    EXPECT_EQ(r.code, 1) << c.field;
    EXPECT_EQ(r.lines, refused(c.field, c.reason));
  }
  // None of these cases got as far as asking for the witness key, and no folder was made for them.
  EXPECT_EQ(w.key_requests(), 0);
  EXPECT_FALSE(fs::exists(receipts()));

  // A witness serving another key than the one given: refused, nothing made.
  EXPECT_EQ(run(plus(args(w), {"--witness-key-id", hex64})).lines,
            refused("witness_key_id", "the witness answered with the key_id " + w.key_id() +
                                          ", not the one given; nothing was written or sent"));
  // This check needs the key the witness serves, so it comes after a request, but still before the
  // folder is made.
  EXPECT_FALSE(fs::exists(receipts()));
  // --root-n one above the head's n: the contract refuses it.
  EXPECT_EQ(run(plus(args(w), {"--root", hex64, "--root-n", "6"})).lines,
            refused("root_n", "must equal the head's n, 5"));
  // Neither the wrong key id nor the root_n of 6 against a head with n 5 let a pin go out.
  EXPECT_EQ(w.pin_requests(), 0);

  // The pin key goes to a loopback witness over plain http, as a bearer.
  EXPECT_EQ(run(plus(args(w), {"--pin-key-file", path("pin.key").string(), "--root", hex64, "--root-n", "5"})).code, 0);
  // The header carries the 43 characters without the carriage return and newline of the file.
  EXPECT_EQ(w.last_header("Authorization"), "Bearer " + std::string(43, 'K'));
  EXPECT_FALSE(w.header_sent("Client-Version"));
}

TEST_F(Pin, HeadFilesAreReadStrictly) {
  PinningWitness w;
  const std::string canon = contract::canonical(contract::make_head(5, CHAIN_A));
  // An empty reason, as in the last case, compares only the field. That case also shows that a bad
  // value inside the head is reported at its own place, head.n, and not at head.
  const struct {
    std::string bytes;
    std::string field;
    std::string reason;
  } cases[] = {
      {"", "head", "the head file is empty, zero bytes"},
      {canon + "\n\n", "head",
       "the head file is not the head's canonical bytes: no white space, keys in order, no "
       "needless escape, and at most one line end after them"},
      {" " + canon, "head",
       "the head file is not the head's canonical bytes: no white space, keys in order, no "
       "needless escape, and at most one line end after them"},
      {"\xEF\xBB\xBF" + canon, "head", "starts with a byte order mark"},
      {R"({"chain":")" + CHAIN_A + R"(","kind":"head","n":-1,"v":1})", "head.n", ""},
  };
  for (const auto& c : cases) {
    write(path("head"), c.bytes);
    PinRun r = run(args(w));
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_TRUE(r.lines[0].starts_with("refused: field " + c.field + ": " + c.reason)) << r.lines[0];
  }
  // Carriage return and newline together count as one line end, while the two newlines in the
  // cases above do not.
  write(path("head"), canon + "\r\n");
  EXPECT_EQ(run(args(w)).code, 0);
}

TEST_F(Pin, AWitnessWhoseKeyChangedIsNotTrusted) {
  PinningWitness first;
  ASSERT_EQ(run(args(first)).code, 0);
  // Each double has its own key. The address differs as well, but the refusal is about the key.
  PinningWitness second;
  PinRun r = run(args(second));
  EXPECT_EQ(r.lines,
            refused("key_id", "the witness now serves the key_id " + second.key_id() + ", but witness.json holds " +
                                  first.key_id() + " from the first pin; a witness whose key changed is not trusted"));
  EXPECT_EQ(second.pin_requests(), 0);
  EXPECT_EQ(run(plus(args(second), {"--witness-key-id", second.key_id()})).lines,
            refused("witness_key_id",
                    "witness.json holds the key_id " + first.key_id() + ", not the one given; nothing was sent"));
  // Still 1, from the run before. When the key id given contradicts witness.json, the client
  // refuses from what is on disk and does not ask the witness at all.
  EXPECT_EQ(second.key_requests(), 1);

  // A record of the older form is still read, and binds the folder the same way.
  fs::create_directories(path("old"));
  // This form has only id, url and v, so the key id has to be worked out from id. That is enough
  // to accept second and turn first away. The url x matches neither witness and does not stop the
  // pin.
  write(path("old/witness.json"), "{\"id\":\"" + second.did() + "\",\"url\":\"x\",\"v\":1}");
  EXPECT_EQ(run(plus(args(second), {"--receipts", path("old").string()})).code, 0);
  EXPECT_EQ(run(plus(args(first), {"--receipts", path("old").string()})).lines[0].substr(0, 30),
            "refused: field key_id: the wit");
  write(path("old/witness.json"), "{\"id\":\"did:key:zQ\",\"url\":\"x\",\"v\":1}");
  EXPECT_EQ(run(plus(args(second), {"--receipts", path("old").string()})).lines,
            record_refused("key_id", "witness.json does not hold a valid witness identifier"));
  // Both members are bad here, and url is the one reported: its type is checked before the
  // identifier is judged.
  write(path("old/witness.json"), "{\"id\":\"x\",\"url\":7,\"v\":1}");
  EXPECT_EQ(run(plus(args(second), {"--receipts", path("old").string()})).lines,
            record_refused("url", "witness.json must hold the address as text"));
  write(path("old/witness.json"), "not json");
  EXPECT_EQ(run(plus(args(second), {"--receipts", path("old").string()})).lines,
            record_refused("key_id", "witness.json cannot be read as JSON"));
}

TEST_F(Pin, APinCutOffAtAnyStepLeavesAFolderTheNextPinAccepts) {
  PinningWitness w;
  // The connection closes after the witness took the pin.
  w.close_on_pin = true;
  PinRun closed = run(args(w));
  // 2 and not 1, because this is no refusal: the witness may hold the pin although no receipt came
  // back.
  EXPECT_EQ(closed.code, 2);
  ASSERT_EQ(closed.lines.size(), 2u);
  EXPECT_TRUE(closed.lines[0].starts_with("could not reach the witness: the reply from ")) << closed.lines[0];
  EXPECT_EQ(closed.lines[1], std::string("in plain words: ") + PLAIN_SENT_UNKNOWN);
  w.close_on_pin = false;

  // An answer slower than the wait allows.
  w.pin_delay_ms = 800;
  PinRun slow = run(args(w), std::chrono::milliseconds(200));
  EXPECT_EQ(slow.code, 2);
  EXPECT_EQ(slow.lines.back(), std::string("in plain words: ") + PLAIN_SENT_UNKNOWN);

  // The client killed while it waits for the answer.
  w.pin_delay_ms = 3000;
  // The delay of 3000 milliseconds is far longer than the 700 before the kill, so the client dies
  // without an answer.
  PinRun killed = program(args(w), std::chrono::milliseconds(700));
  EXPECT_EQ(killed.code, -1);
  w.pin_delay_ms = 0;

  // What a kill in the middle of writing a receipt leaves: a hidden part file only.
  write(receipts() / ("." + NS + ".1.json.part-999-0"), "{\"head\":");
  PinRun next = run(args(w));
  EXPECT_EQ(next.code, 0) << next.lines[0];
  EXPECT_EQ(next.lines[2], "receipt stored at " + (receipts() / (NS + ".1.json")).string());
  // The tries before this used the same head, and the witness holds it once: repeating a pin adds
  // no second one.
  EXPECT_EQ(w.held(NS), 1u);

  // Unreachable before anything was sent.
  std::string gone;
  {
    // The double ends with this block, so its address no longer answers afterwards. The address is
    // copied out before that.
    PinningWitness brief;
    gone = brief.base();
  }
  PinRun down = run(plus(args(w), {"--to", gone}));
  EXPECT_EQ(down.code, 2);
  // Not one of the sent sentences: the failure came while asking for the key, before a pin could
  // go out.
  EXPECT_EQ(down.lines.back(), std::string("in plain words: ") + PLAIN_UNREACHABLE);
}

// A listener on the loopback address that answers every request with bytes that are not HTTP.
class NotHttp {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back. The
  // thread starts once the socket is listening, so a client can connect as soon as the constructor
  // returns.
  NotHttp() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The calls run in this order and stop at the first failure. getsockname has to follow bind,
    // which is when the port is chosen.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("the listener could not start");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (true) {
        const int client = ::accept(listener_, nullptr, nullptr);
        // accept fails once the destructor shuts the listener down, and this return is the one way
        // out of the loop.
        if (client < 0) return;
        // The request is read before the reply is written, because closing a connection that has
        // unread bytes can reset it and lose the reply.
        char request[4096];
        (void)!::read(client, request, sizeof request);
        const std::string garbage = "this is no witness\r\n\r\n";
        (void)!::write(client, garbage.data(), garbage.size());
        ::close(client);
      }
    });
  }
  ~NotHttp() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // The shutdown wakes a thread blocked in accept, so this join can return. The join is
    // required: destroying a thread that is still joinable ends the process.
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A witness reached that answers with something no witness sends: the detail line says what
// came, and the words for people never send them to check that the computer is online.
TEST_F(Pin, AWitnessReachedWhoseAnswerCannotBeUsedIsNotCalledUnreachable) {
  PinningWitness w;
  NotHttp not_http;
  // key_answer changes the reply to the key request, which pin makes before it sends anything. It
  // is empty for the listener, which is a server of its own. detail is compared as a prefix, since
  // the listener's line goes on with a cause that is not held fixed here.
  const struct {
    const char* name;
    std::function<void(const std::string&, PinningWitness::Answer&)> key_answer;
    std::string to;
    std::string detail;
  } cases[] = {
      {"a redirect", [](const std::string&, PinningWitness::Answer& a) { a.status = 302; }, w.base(),
       "the witness key endpoint answered status 302"},
      {"a reply past its cap", [](const std::string&, PinningWitness::Answer& a) { a.body.assign(70000, ' '); },
       w.base(), "the reply from " + w.base() + "/witness/v1/key is 70000 bytes, larger than 65536 bytes"},
      {"bytes that are not HTTP", nullptr, not_http.base(), "cannot reach " + not_http.base() + "/witness/v1/key: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.tamper_get = c.key_answer;
    const PinRun r = run(plus(args(w), {"--to", c.to}));
    EXPECT_EQ(r.code, 2);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_TRUE(r.lines[0].starts_with("could not reach the witness: " + c.detail)) << r.lines[0];
    // Something did answer at each of these addresses, so the sentence is the unanswered one and
    // not PLAIN_UNREACHABLE.
    EXPECT_EQ(r.lines[1], std::string("in plain words: ") + PLAIN_UNANSWERED);
    EXPECT_FALSE(fs::exists(receipts() / (NS + ".1.json")));
  }
  // The key request has to succeed again, or the next run would end before its pin is sent.
  w.tamper_get = nullptr;

  // The pin sent, and answered past the cap: it may or may not have been taken.
  w.tamper = [](PinningWitness::Answer& a) { a.body.assign(70000, ' '); };
  // The cap of 65536 bytes holds for the answer to a pin as it does for the key. This time the pin
  // had gone out, so the sentence is one of the sent ones.
  const PinRun sent = run(args(w));
  EXPECT_EQ(sent.code, 2);
  ASSERT_EQ(sent.lines.size(), 2u);
  EXPECT_EQ(sent.lines[0], "could not reach the witness: the reply from " + w.base() +
                               "/witness/v1/pins is 70000 bytes, larger than 65536 bytes");
  EXPECT_EQ(sent.lines[1], std::string("in plain words: ") + PLAIN_SENT_UNANSWERED);
}

TEST(ReceiptNames, ReadAndOrdered) {
  EXPECT_EQ(receipt_file_name("a.b", 12), "a.b.12.json");
  // The last dotted part before .json is the number, and what stands before it is the namespace,
  // dots included: a.b.c.17.json gives a.b.c and 17. A bare number leaves the namespace unset,
  // which is not the same as empty text.
  const struct {
    const char* name;
    std::optional<std::string> ns;
    std::uint64_t seq;
  } good[] = {{"5.json", std::nullopt, 5},
              {"ns.5.json", "ns", 5},
              {"a.b.c.17.json", "a.b.c", 17},
              {"9999999999999999.json", std::nullopt, 9999999999999999ULL},
              {"0ns.1.json", "0ns", 1}};
  for (const auto& g : good) {
    auto read = read_receipt_name(g.name);
    ASSERT_TRUE(read) << g.name;
    EXPECT_EQ(read->ns, g.ns);
    EXPECT_EQ(read->seq, g.seq);
  }
  // Numbers start at 1 and take no leading zero, so each has one spelling. 16 digits are read and
  // 17 are not, which keeps the value well within 64 bits. Capitals, a leading hyphen and the
  // names of part files are refused.
  for (const char* bad : {"0.json", "ns.05.json", "ns.0.json", "Ns.1.json", "ns.1.JSON", ".1.json", "ns..json",
                          "ns.12345678901234567.json", "witness.json", "-ns.1.json", "ns.1.json.part-1-0"}) {
    EXPECT_FALSE(read_receipt_name(bad)) << bad;
  }
  std::vector<std::string> names = {"zz", "b.2.json", "b.10.json", "7.json", "a.3.json", "witness.json", "10.json"};
  // Bare numbers come first, then namespaces in text order, with the numbers compared by value:
  // b.2 stands before b.10, where plain text order would put b.10 first. Names that are no
  // receipts go last.
  std::sort(names.begin(), names.end(), receipt_name_before);
  EXPECT_EQ(names,
            (std::vector<std::string>{"7.json", "10.json", "a.3.json", "b.2.json", "b.10.json", "witness.json", "zz"}));
}

}  // namespace
}  // namespace witness::client
