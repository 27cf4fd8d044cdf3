// Pin now's steps over engine folders made by setup, the built witness client against the test
// witness service, and small scripted clients only where the service cannot be made to answer
// so. The head file's bytes are checked against python3's own canonical JSON.
#include <unistd.h>

#include <algorithm>
#include <future>

#include "desktop/pelorin_desktop/pin_now/bundle_receipts.h"
#include "desktop/pelorin_desktop/pin_now/pin_receipt.h"
#include "desktop/pelorin_desktop/pin_now/pin_send.h"
#include "desktop/pelorin_desktop/pin_now/pin_words.h"
#include "desktop/pelorin_desktop/pin_now/pin_write.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/pin_state/read_back.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "pins_fixture.h"

namespace pins_testing {
namespace {

using namespace desktop::pins;

// The step and sentence of the pin error the act raised.
struct Refusal {
  std::string step;
  std::string sentence;
  std::string kind;  // "KeyChanged", "TooOld", "PinTimedOut" or "PinError"
};
// Runs the act and reports the first handler that matches. Handlers are tried from top to bottom,
// so PinError stands last: placed first, it would take any type derived from it and the kind would
// read "PinError". An exception of another sort passes through and fails the test.
Refusal pin_refusal(const std::function<void()>& act) {
  try {
    act();
  } catch (const KeyChanged& e) {
    return {e.step(), e.what(), "KeyChanged"};
  } catch (const PinTimedOut& e) {
    return {e.step(), e.what(), "PinTimedOut"};
  } catch (const TooOld& e) {
    return {e.step(), e.what(), "TooOld"};
  } catch (const PinError& e) {
    return {e.step(), e.what(), "PinError"};
  }
  // An act that raised nothing gives three empty strings, so a later check of the step or the
  // sentence fails instead of passing by accident.
  return {};
}

// Adds what the step tests share: scripted clients, a reader for the arguments they were given,
// and the ClientSetting handed to send_pin. The service, the engine and the owner key come from
// PinsFixture::SetUp, which has run by the time a test body starts.
class PinSteps : public PinsFixture {
 protected:
  // A script standing in for the client: it writes its arguments, one a line, to the file and
  // then runs the shell text.
  Words scripted(const std::string& shell) {
    // The counter gives each script its own file, but all scripts write to the one "arguments"
    // file. Its redirection truncates, so arguments_seen tells of the latest run alone.
    const fs::path script = top.path() / ("client-" + std::to_string(++scripts) + ".sh");
    write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                           (top.path() / "arguments").string() + "'\n" + shell + "\n");
    // A file written through a stream is not executable; without this the script could not be
    // started as a program.
    fs::permissions(script, fs::perms::owner_all);
    return {script.string()};
  }
  // Gives one word for each line, so an argument holding a line feed would come back as two. A
  // missing file reads as empty, just like a run without arguments; a test that must prove no run
  // took place has to look for the file itself.
  Words arguments_seen() {
    Words words;
    std::istringstream in(read_file(top.path() / "arguments"));
    for (std::string line; std::getline(in, line);) words.push_back(line);
    return words;
  }
  // With ours set, the built-in witness is the test service itself, at the same address and key id
  // that settings() uses. Without it the ours field stays at its default and the service counts as
  // a typed witness. The help pointer is borrowed from the fixture, which outlives the setting.
  ClientSetting setting(bool ours = false) {
    ClientSetting out;
    out.search = search;
    out.help = &help;
    if (ours) out.ours = {service->base(), witness_id};
    return out;
  }
  // A second owner key pins the record's name first, so the name is held by another key there.
  void name_held_elsewhere() {
    const fs::path other = top.path() / "other" / "owner.key";
    fs::create_directories(other.parent_path());
    // A failed ASSERT in a helper ends the helper alone; the calling test goes on.
    ASSERT_EQ(run_client(client, card_keygen_arguments(other), 60, search).exit_code, 0);
    const fs::path head_file = top.path() / "other" / "head.json";
    write_file(head_file, head_file_bytes(head_of()));
    // The head and the name are this record's own, and only the owner key differs. The receipt
    // goes to a folder outside the engine, so this computer keeps no trace of having pinned the
    // name.
    const ClientRun run = run_client(
        client, typed_pin_arguments(head_file, name, other.string(), service->base(), top.path() / "other-receipts"),
        60, search);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  }

  HelpAnswers help;
  int scripts = 0;
};

// The built-in witness of a test build: the test witness over HTTPS.
class BuiltInPinSteps : public PinSteps {
 protected:
  // SetUp reads the flag when it builds the service, and googletest calls SetUp after
  // construction. Setting it in a test body would come too late.
  BuiltInPinSteps() { over_https = true; }
};

TEST_F(PinSteps, APinWritesThePinAndItsCanonicalHeadFileAndTheReceiptIsTakenForIt) {
  grow(2);
  save_witness_settings();
  const PinWrite written = write_pin(engine);
  EXPECT_EQ(written.name, name);
  EXPECT_TRUE(fs::exists(written.head_file));
  const std::string pin_file = written.head_file.filename().string();
  EXPECT_TRUE(pin_file.starts_with("pin-")) << pin_file;
  EXPECT_TRUE(pin_file.ends_with(".head.json")) << pin_file;
  // The pair shares a stem: ".head.json" is 10 characters, so cutting them from pin-X.head.json
  // leaves pin-X, and adding ".json" names the pin file.
  EXPECT_TRUE(fs::exists(written.head_file.parent_path() / (pin_file.substr(0, pin_file.size() - 10) + ".json")));
  // python3's canonical form of the head the pin file holds: sorted keys, no blanks, no line feed.
  const std::string expected =
      python({"-c",
              "import json,sys; p=json.load(open(sys.argv[1])); "
              "sys.stdout.write(json.dumps(p['head'], sort_keys=True, separators=(',', ':')))",
              (written.head_file.parent_path() / (pin_file.substr(0, pin_file.size() - 10) + ".json")).string()});
  EXPECT_EQ(read_file(written.head_file), expected);
  // head_of reads the ledger after the pin was written, so a row sealed after the head was taken
  // would make the two differ.
  EXPECT_EQ(written.record["head"], head_of());

  const std::optional<ClientRun> run =
      send_pin(engine, settings(), written.head_file, written.name, 15, std::nullopt, setting());
  // The optional must hold a run before the receipt is looked for, since the receipt is something
  // the client leaves behind when it runs.
  ASSERT_TRUE(run);
  const TakenReceipt taken = take_receipt(engine, settings(), written.record, written.name);
  EXPECT_EQ(taken.receipt["head"], written.record["head"]);
  EXPECT_EQ(taken.file.parent_path(), engine.root() / "receipts");
}

TEST_F(PinSteps, AStoreStillNamedAfterItsFolderMovesToItsOwnNameUnlessPinsAreKeptUnderIt) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "pins kept under the folder's name" : "nothing kept under it");
    // Another engine folder: engine.json as setup wrote it, its store's first row written with
    // no name given, so the store took its folder's name.
    const fs::path root = top.path() / (kept ? "kept" : "fresh") / "engine";
    // The store's folder is called "sealed", and that becomes the record's name when the first row
    // is written without one.
    fs::create_directories(root / "sealed");
    fs::copy_file(engine.root() / "engine.json", root / "engine.json");
    desktop::Engine other(root);
    {
      seal::Store store(root / "sealed");
      store.write("notes.txt", "one\n");
      desktop::save_head(other, store.head());
    }
    ASSERT_EQ(sealed_namespace(other), std::optional<std::string>("sealed"));
    // Both checks confirm the starting state. If the store had already taken another name, the
    // rest would pass or fail for the wrong reason.
    ASSERT_TRUE(named_by_folder(other));
    if (kept) write_file(root / "pins" / "pin-20260101T000000000000Z.json", R"({"namespace": "sealed"})");
    const std::string before = read_file(root / "sealed" / "ledger.jsonl");
    if (kept) {
      const Refusal refused = pin_refusal([&] { write_pin(other); });
      EXPECT_EQ(refused.step, "pin");
      EXPECT_EQ(refused.sentence,
                "your record's name was sealed as sealed, and pins are kept under it, so it is not moved");
      // The refusal must come before anything is written: the ledger is compared byte for byte
      // with its state before the call.
      EXPECT_EQ(read_file(root / "sealed" / "ledger.jsonl"), before);
      continue;
    }
    const PinWrite written = write_pin(other);
    EXPECT_EQ(written.name, name);
    EXPECT_EQ(sealed_namespace(other), std::optional<std::string>(name));
    const desktop::LedgerRows rows = desktop::sealed_rows(other);
    // One row came from the store's own write; the move adds a pause and a resume, which makes
    // three. The pause carries both the new name and the old one.
    ASSERT_EQ(rows->size(), 3u);
    const Json pause = (*rows)[1].json();
    const Json resume = (*rows)[2].json();
    EXPECT_EQ(pause["kind"], "pause");
    EXPECT_EQ(pause["namespace"], name);
    EXPECT_EQ(pause["namespace_from"], "sealed");
    EXPECT_EQ(resume["kind"], "resume");
    // The saved head followed in the same hold, so the record still checks out.
    const std::optional<seal::Head> saved = desktop::read_head(other);
    ASSERT_TRUE(saved);
    // The head saved above covered one row. Both the saved head and the pinned one must now count
    // 3, so the pin was taken after the move and not before it.
    EXPECT_EQ(saved->size(), 3);
    EXPECT_EQ(written.record["head"]["n"], 3);
  }
}

TEST_F(PinSteps, AStoreLockHeldPastTheWaitIsThePinStepsOwnRefusal) {
  grow();
  // A second Engine on the same folder, with a wait of 0.3 seconds so that the refusal comes soon.
  desktop::Engine waiting(engine.root(), desktop::EngineSettings{.lock_wait = 0.3});
  OtherLockHolder holder(waiting, top.path());
  // The holder runs in another process, so the test waits until the lock is really taken;
  // otherwise write_pin could get there first and succeed.
  ASSERT_TRUE(holder.holding());
  const Refusal refused = pin_refusal([&] { write_pin(waiting); });
  // Letting go after the refusal means the lock was held for the whole attempt. Exit code 0 shows
  // that the holder ended by seeing the let-go file and was not cut off by its time limit. It also
  // uses up the future, so the destructor does not let go again.
  EXPECT_EQ(holder.let_go(), 0);
  EXPECT_EQ(refused.kind, "PinError");
  EXPECT_EQ(refused.step, "pin");
  EXPECT_TRUE(
      refused.sentence.starts_with("the pin could not be written: another program held the sealed store's "
                                   "lock for more than "))
      << refused.sentence;
}

TEST_F(PinSteps, AClientThatKeptNoReceiptOrAnOlderNumberForThisHeadIsRefusedAtTheReceipt) {
  grow();
  save_witness_settings();
  pin_now();  // the client keeps the witness's key and a first receipt
  // The record moves on, so the receipt just kept is for an older head and cannot stand for the
  // pin written next.
  grow();
  const PinWrite written = write_pin(engine);
  const Settings kept_nothing = [&] {
    Settings s = settings();
    s.client = scripted("exit 0");
    return s;
  }();
  // The script exits with 0 and keeps nothing, and sending accepts that. The lack of a receipt is
  // found by take_receipt, not by send_pin.
  ASSERT_TRUE(send_pin(engine, kept_nothing, written.head_file, name, 15, std::nullopt, setting()));
  const Refusal none = pin_refusal([&] { take_receipt(engine, settings(), written.record, name); });
  EXPECT_EQ(none.step, "receipt");
  EXPECT_EQ(none.sentence, NO_RECEIPT);

  // A receipt for this head numbered 5 while 6 is kept for another head.
  odd_receipts(
      {{name + ".5.json",
        {{"head", written.record["head"]},
         {"namespace", name},
         {"received_at", "2026-05-06T12:00:00Z"},
         {"witness_seq", 5}}},
       {name + ".6.json",
        {{"head", head_of(1)}, {"namespace", name}, {"received_at", "2026-05-06T12:00:00Z"}, {"witness_seq", 6}}}});
  // Both receipts are signed with the test witness's seed, the default in OddReceipt, so the
  // signature is not at issue. Number 5 matches the pinned head but is below 6, and the sentence
  // names the file with the higher number.
  const Refusal older = pin_refusal([&] { take_receipt(engine, settings(), written.record, name); });
  EXPECT_EQ(older.step, "receipt");
  EXPECT_TRUE(older.sentence.starts_with("the receipt for this pin carries number 5, lower than " + name +
                                         ".6.json, which was kept before;"))
      << older.sentence;
}

TEST_F(BuiltInPinSteps, ANameHeldByAnotherKeyIsToldApartByWitnessAndByWhatThisComputerKept) {
  grow();
  name_held_elsewhere();
  save_witness_settings();
  const PinWrite written = write_pin(engine);

  // The same send is made three times against the same refusing witness. As a typed witness it
  // gives NAME_TAKEN.
  const Refusal typed =
      pin_refusal([&] { send_pin(engine, settings(), written.head_file, name, 15, std::nullopt, setting()); });
  EXPECT_EQ(typed.step, "send");
  EXPECT_EQ(typed.sentence, NAME_TAKEN);

  // As the built-in witness, with no count kept here for the name, it is an ordinary refusal: the
  // name is simply held by someone else.
  const Refusal never = pin_refusal(
      [&] { send_pin(engine, settings(), written.head_file, name, 15, std::nullopt, setting(/*ours=*/true)); });
  EXPECT_EQ(never.kind, "PinError");
  EXPECT_EQ(never.sentence, NAME_HELD);

  // A kept count means this computer has pinned under the name before. The same answer from the
  // witness now reads as a changed key, which has its own exception type.
  save_high(engine, name, 1, "pin");
  const Refusal changed = pin_refusal(
      [&] { send_pin(engine, settings(), written.head_file, name, 15, std::nullopt, setting(/*ours=*/true)); });
  EXPECT_EQ(changed.kind, "KeyChanged");
  EXPECT_EQ(changed.sentence, red_line(KEY_CHANGED));
}

TEST_F(PinSteps, ATypedWitnessGetsExactlyItsArgumentsAndAPackKeyNeverGoesOverPlainHttp) {
  grow();
  const PinWrite written = write_pin(engine);
  Settings typed = settings();
  typed.client = scripted("echo 'refused by the witness: status 500: field x: down' >&2; exit 1");
  const fs::path pack = top.path() / "pack.pinkey";
  // A pack key is passed in, yet the witness is a typed one, so the key must not reach the client.
  // No file is made at the pack path.
  const Refusal refused = pin_refusal([&] { send_pin(engine, typed, written.head_file, name, 15, pack, setting()); });
  EXPECT_EQ(refused.sentence, NOT_PINNED);
  EXPECT_EQ(arguments_seen(),
            typed_pin_arguments(written.head_file, name, typed.key, typed.url, engine.root() / "receipts"));
  // The comparison above leans on typed_pin_arguments. This loop would still fail if that function
  // itself began to add either word.
  for (const std::string& word : arguments_seen()) {
    EXPECT_FALSE(word.starts_with("--pin-key-file")) << word;
    EXPECT_FALSE(word.starts_with("--client-version")) << word;
  }

  // This fixture serves plain HTTP, so naming the service as the built-in witness puts a pack key
  // and an http address together, which is refused.
  const Refusal plain =
      pin_refusal([&] { send_pin(engine, typed, written.head_file, name, 15, pack, setting(/*ours=*/true)); });
  EXPECT_EQ(plain.step, "send");
  EXPECT_EQ(plain.sentence, PACK_OVER_HTTP);
}

TEST_F(BuiltInPinSteps, APackKeyGoesWithTheBuiltInWitnessOnlyToAnHttpsAddress) {
  grow();
  const PinWrite written = write_pin(engine);
  const fs::path pack = top.path() / "pack.pinkey";
  Settings ours = settings();
  ASSERT_TRUE(ours.url.starts_with("https://"));
  ours.client = scripted("exit 0");
  // The outcome of the send is ignored on purpose: the script keeps no receipt, and what matters
  // is the arguments it recorded.
  pin_refusal([&] { send_pin(engine, ours, written.head_file, name, 15, pack, setting(/*ours=*/true)); });
  const Words sent = arguments_seen();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "--pin-key-file=" + pack.string()), sent.end());

  // The same witness named by a plain http address: refused before the client runs.
  fs::remove(top.path() / "arguments");
  // Only the scheme changes; host and port stay. The built-in address is changed along with the
  // settings, so that the two still name the same witness.
  Settings plain = ours;
  plain.url = "http://" + ours.url.substr(std::string("https://").size());
  ClientSetting plain_ours = setting();
  plain_ours.ours = {plain.url, witness_id};
  const Refusal refused = pin_refusal([&] { send_pin(engine, plain, written.head_file, name, 15, pack, plain_ours); });
  EXPECT_EQ(refused.step, "send");
  EXPECT_EQ(refused.sentence, PACK_OVER_HTTP);
  // The file was removed beforehand, so its absence proves that the script did not run.
  EXPECT_FALSE(fs::exists(top.path() / "arguments"));
}

TEST(PinWords, PackKeyAddressesAndRedLines) {
  struct Case {
    const char* url;
    bool ok;
  };
  for (const Case& c : {Case{"https://witness.example", true}, Case{"https://witness.example:8443/x", true},
                        Case{"https://u@w.example", true}, Case{"https://[::1]:443", true},
                        Case{"http://witness.example", false}, Case{"https://", false}, Case{"https:///path", false},
                        Case{"https://:443", false}, Case{"HTTPS://witness.example", false}}) {
    EXPECT_EQ(pack_key_url_ok(c.url), c.ok) << c.url;
  }
  EXPECT_EQ(red_line(REWRITTEN), "The witness's record does not match yours at the head it took.");
  // A word with no red line of its own falls back to the one for NOT_CHECKED.
  EXPECT_EQ(red_line("SOMETHING"), red_line(NOT_CHECKED));
  EXPECT_EQ(way_back(KEY_CHANGED), WAY_BACK_KEY_CHANGED);
  EXPECT_EQ(way_back(REWRITTEN), WAY_BACK_REWRITTEN);
}

TEST(PinReadBack, EachAnswerOfVerifyIsOneVerdict) {
  const std::string ours(64, 'b');
  const Json head = {{"chain", std::string(64, 'a')}, {"kind", "head"}, {"n", 3}, {"v", 1}};
  const auto line = [&](const std::string& verdict, const std::string& key, bool listed, const Json& h) {
    return Json{{"verdict", verdict}, {"witness", {{"key_id", key}}}, {"listed", listed}, {"head", h}}.dump();
  };
  const Json other_head = {{"chain", std::string(64, 'c')}, {"kind", "head"}, {"n", 3}, {"v", 1}};
  struct Case {
    int code;
    std::string out;
    bool owner;
    std::string_view verdict;
  };
  const Json mismatch = {{"verdict", "REFUSED"},
                         {"witness", {{"key_id", ours}}},
                         {"head", head},
                         {"problems", {"pin 3 not by the owner key given with --owner"}}};
  // Exit code and output are weighed together. Code 2 is COULD_NOT_LOOK even when the line says
  // AGREES. With code 0, AGREES holds only for the expected key and head, and becomes UNLISTED
  // when listed is false. The mismatch output means KEY_CHANGED only when the owner flag is set,
  // and blank lines after the answer do no harm.
  for (const Case& c : {
           Case{0, line("AGREES", ours, true, head), false, AGREES},
           Case{0, line("AGREES", ours, false, head), false, UNLISTED},
           Case{0, line("AGREES", std::string(64, 'd'), true, head), false, NOT_CHECKED},
           Case{0, line("AGREES", ours, true, other_head), false, NOT_CHECKED},
           Case{1, line("REWRITTEN AFTER THE FACT", ours, true, head), false, REWRITTEN},
           Case{3, line("PENDING", ours, true, head), false, PENDING},
           Case{2, line("AGREES", ours, true, head), false, COULD_NOT_LOOK},
           Case{2, "not json", false, COULD_NOT_LOOK},
           Case{1, "not json", false, NOT_CHECKED},
           Case{1, mismatch.dump(), true, KEY_CHANGED},
           Case{1, mismatch.dump(), false, NOT_CHECKED},
           Case{0, line("AGREES", ours, true, head) + "\n\n  \n", false, AGREES},
       }) {
    ClientRun run;
    run.exit_code = c.code;
    run.out = c.out;
    EXPECT_EQ(read_back_verdict(run, head, ours, c.owner), c.verdict) << c.code << " " << c.out;
  }
}

TEST_F(PinSteps, ABundleCarriesOnlyReceiptsThatAllCheckOutAndOnlyThisWitnesssStatement) {
  grow();
  save_witness_settings();
  const fs::path receipt = pin_now();
  // The count and the head, sealed as Pin now seals them after a receipt.
  save_high(engine, name, Json::parse(read_file(receipt))["witness_seq"].get<std::int64_t>(), "pin");
  save_head(engine, name, Json::parse(read_file(receipt))["head"], "pin");
  // The clock stands at the time the test service signs with, so the result does not depend on the
  // day the test runs.
  const desktop::FixedClock clock(witness_now);
  ForBundle carried = for_bundle(engine, clock);
  EXPECT_EQ(carried.receipts.size(), 1u) << carried.left_out;
  EXPECT_EQ(carried.left_out, "");
  EXPECT_FALSE(carried.statement);

  // A statement signed by another witness stays out; the receipts still go.
  python({"-c",
          "import hashlib,json,sys\n"
          "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey\n"
          "from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat\n"
          "k=Ed25519PrivateKey.from_private_bytes(bytes.fromhex(sys.argv[1]))\n"
          "p=k.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)\n"
          "s={'key_id':hashlib.sha256(p).hexdigest(),'kind':'witness_statement','public_key':p.hex(),"
          "'started_at':'2026-01-01T00:00:00Z','v':1}\n"
          "c=lambda v: json.dumps(v,sort_keys=True,separators=(',',':')).encode()\n"
          "s['sig']=k.sign(c(s)).hex()\n"
          "open(sys.argv[2],'wb').write(c(s))\n",
          STRANGER_SEED, (engine.root() / "receipts" / "witness_statement.json").string()});
  // The statement's signature covers its canonical form without "sig", and its key_id is the hash
  // of its public key. It is well formed, and what sets it apart is the stranger's key.
  carried = for_bundle(engine, clock);
  EXPECT_EQ(carried.receipts.size(), 1u) << carried.left_out;
  EXPECT_FALSE(carried.statement);

  // One junk file named like a receipt: nothing is carried, and the bundle says why.
  write_file(engine.root() / "receipts" / (name + ".9.json"), "junk");
  // Carrying receipts is all or nothing: the good receipt carried a moment ago is now left behind
  // too, together with the pins.
  carried = for_bundle(engine, clock);
  EXPECT_TRUE(carried.receipts.empty());
  EXPECT_TRUE(carried.pins.empty());
  EXPECT_NE(carried.left_out, "");
}

}  // namespace
}  // namespace pins_testing
