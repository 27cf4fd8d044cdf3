// The key service: its settings file, the one request with the ledger read again and the
// anchor, the framed messages, and the desktop side's ask and keep_reply; in process over the
// fixture's engine folder and test witness, and as the real `pelorin key-service` on a socket
// file, killed at random moments of a pin and asked by another account.
#include "desktop/pelorin_desktop/key_service/key_service.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/key_service/ledger_recheck.h"
#include "desktop/pelorin_desktop/key_service/message_frame.h"
#include "desktop/pelorin_desktop/key_service/service_anchor.h"
#include "desktop/pelorin_desktop/key_service/service_ask.h"
#include "desktop/pelorin_desktop/key_service/service_config.h"
#include "desktop/pelorin_desktop/pack_key/pack_refusal.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "seal/public/values/rows.h"
#include "tests/desktop_pins/pins_fixture.h"

// Background copies the environment from here. The declaration stands outside the namespaces
// because inside one it would name another variable, which the C library does not define.
extern char** environ;

namespace pins_testing {
namespace {

using desktop::keys::Config;
using desktop::keys::Service;

// Two lowercase digits a byte, so "{}" gives "7b7d". The loop variable is unsigned: a signed 0xff
// would shift to a negative index into digits.
std::string hex_text(const std::string& bytes) {
  std::string out;
  static const char* digits = "0123456789abcdef";
  for (const unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

TEST(KeyServiceFrame, FourBytesBigEndianSignedThenTheBytes) {
  using desktop::keys::frame_length;
  using desktop::keys::framed;
  // The length is given because a string made from the literal alone would end at its first zero
  // byte.
  EXPECT_EQ(framed(""), std::string("\0\0\0\0", 4));
  // The literal is split after \x02, since a and b are hex digits and would be read as part of the
  // escape. The frame is 4 + 2 = 6 bytes.
  EXPECT_EQ(framed("ab"), std::string("\0\0\0\x02"
                                      "ab",
                                      6));
  // 4096 is 0x1000, so the third byte is 0x10 and the others are zero.
  EXPECT_EQ(framed(std::string(4096, 'x')).substr(0, 4), std::string("\0\0\x10\0", 4));
  // The limit itself is allowed and one more is not: 4096 passes where 4097 (0x1001) gives none. A
  // header with its top bit set is a negative length and is refused whatever the limit, while
  // 0x7fffffff, the greatest positive one, passes under a limit just as large.
  const struct {
    std::array<unsigned char, 4> header;
    std::size_t limit;
    std::optional<std::size_t> length;
  } cases[] = {
      {{0, 0, 0, 0}, 4096, 0},
      {{0, 0, 0x10, 0}, 4096, 4096},
      {{0, 0, 0x10, 1}, 4096, std::nullopt},
      {{0, 0x10, 0, 0}, 1048576, 1048576},
      {{0, 0x10, 0, 1}, 1048576, std::nullopt},
      {{0x80, 0, 0, 0}, 1048576, std::nullopt},  // negative
      {{0xff, 0xff, 0xff, 0xff}, 1048576, std::nullopt},
      {{0x7f, 0xff, 0xff, 0xff}, 0x7fffffff, 0x7fffffff},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_length(c.header, c.limit), c.length);
}

// An engine folder setup made, the test witness, and a service folder of the service's own.
class KeyService : public PinsFixture {
 protected:
  void SetUp() override {
    PinsFixture::SetUp();
    // Beside the engine folder and not in it, because read_config refuses settings that lie inside
    // the engine folder.
    folder = top.path() / "service";
    fs::create_directories(folder);
    // The mode is set outright, so the umask of the account running the tests does not matter. A
    // folder others can write would be refused.
    fs::permissions(folder, fs::perms(0700), fs::perm_options::replace);
    config_file = folder / "config.json";
    write_config({});
  }

  // The settings file: the test witness, the built client and the fixture's key, with the
  // members given put over them (a null member taken out).
  void write_config(const Json& over) {
    // Starts from good settings each time, so changes from an earlier call do not add up. A
    // Service gets its settings when make_service builds it, so a test must call this before its
    // first the_service().
    Json config = {{"v", 1},
                   {"url", service->base()},
                   {"client", Json::array({WITNESS_PROGRAM})},
                   {"key", key.string()},
                   {"witness_key_id", witness_id}};
    // A null removes the member, which lets a test tell a missing field from one with a wrong
    // value.
    for (const auto& [name, value] : over.items()) {
      if (value.is_null())
        config.erase(name);
      else
        config[name] = value;
    }
    write_file(config_file, config.dump());
    fs::permissions(config_file, fs::perms(0600), fs::perm_options::replace);
  }

  // Reads the file anew at each call, so a test sees the refusal its last change causes.
  Config config() { return desktop::keys::read_config(config_file, engine); }

  // Builds a service over the given root with the fixture's log and clock behind it. Services made
  // in one test share the service folder, so a new one meets the anchor an earlier one left, as
  // after a restart.
  std::unique_ptr<Service> make_service(const fs::path& root) {
    desktop::keys::ServiceSeams seams;
    seams.log = [this](const std::string& line) { log.push_back(line); };
    seams.search = search;
    seams.now = [this] { return clock; };
    return std::make_unique<Service>(config(), root, seams);
  }
  // Made at the first call and kept, so the minute since the last pin carries over between
  // requests.
  Service& the_service() {
    if (!own) own = make_service(engine.root());
    return *own;
  }
  Json ask_pin(Service& s) {
    // 61 seconds pass on the fixture's clock first, so the rule of one pin a minute never answers
    // in place of what a test is after. Tests of that rule call answer directly.
    clock += std::chrono::seconds(61);
    return s.answer(R"({"kind": "pin", "v": 1})");
  }
  Json pin_reply() { return ask_pin(the_service()); }

  // An engine folder of its own holding the ledger bytes given, for the service to read.
  fs::path fake_engine(const std::string& ledger) {
    // The number gives each call a folder of its own, so ledgers of different cases do not mix.
    const fs::path root = top.path() / ("fake-" + std::to_string(++fakes));
    write_file(root / "sealed" / "ledger.jsonl", ledger);
    return root;
  }

  static Json refused(const std::string& field, const std::string& error) {
    return desktop::keys::refused_reply(field, error);
  }

  fs::path folder, config_file;
  std::vector<std::string> log;
  // Stands still unless a test moves it, so no test has to wait out a real minute.
  std::chrono::steady_clock::time_point clock{};
  // Declared after log and clock, and so destroyed before them: the service's callbacks reach both
  // through the fixture.
  std::unique_ptr<Service> own;
  int fakes = 0;
};

TEST_F(KeyService, SettingsRefusedAtStartWithTheirSentences) {
  // The unchanged settings are read first, so the refusals below come from the one change each
  // makes.
  EXPECT_EQ(config().url, service->base());
  EXPECT_EQ(config().folder, folder);
  EXPECT_EQ(config().pin_key_file, "");
  // Kept outside both the engine folder and the service folder, in the form read_config takes: 43
  // characters and a line end, readable by its owner only.
  const fs::path pack_key = top.path() / "pack" / "pack.pinkey";
  write_file(pack_key, std::string(43, 'A') + "\n");
  fs::permissions(pack_key, fs::perms(0600), fs::perm_options::replace);
  // A v of true is not taken for 1. Of two unknown fields the reply names extra, the first by
  // name, though zz is written first. The pack key cases show that a good key file is still
  // refused while the witness address is plain http.
  const struct {
    Json over;
    std::string sentence;
  } cases[] = {
      {{{"v", 2}}, "config: field v is not 1"},
      {{{"v", true}}, "config: field v is not 1"},
      {{{"zz", 1}, {"extra", 1}}, "config: field extra is not one the service knows"},
      {{{"url", "ftp://w.example"}}, "config: the witness address must start with http:// or https://"},
      {{{"key", "owner.key"}}, "config: the key file must be named by its full path"},
      {{{"pin_key_file", pack_key.string()}},
       "config: url must start with https:// when pin_key_file is set: a pack's pin key is never sent over plain http"},
      {{{"pin_key_file", "pack.pinkey"}}, "config: pin_key_file must be named by its full path"},
      {{{"pin_key_file", 5}}, "config: pin_key_file must be named by its full path"},
      {{{"pin_key_file", (engine.root() / "pack.pinkey").string()}},
       "config: pin_key_file must not be inside the engine folder, which the agent can write"},
  };
  for (const auto& c : cases) {
    write_config(c.over);
    EXPECT_EQ(refusal_of([&] { config(); }), c.sentence) << c.over.dump();
  }
  // An empty pin_key_file counts as none, so the plain http address is accepted again.
  write_config({{"pin_key_file", ""}});
  EXPECT_EQ(config().pin_key_file, "");

  // The mode rule of the pack key, against an https witness address.
  write_config({{"url", "https://w.example"}, {"pin_key_file", pack_key.string()}});
  EXPECT_EQ(config().pin_key_file, pack_key.string());
  // Reading by the group is already too much for the pack key, whereas the settings file is
  // refused for who may write it.
  fs::permissions(pack_key, fs::perms(0640), fs::perm_options::replace);
  EXPECT_EQ(refusal_of([&] { config(); }),
            "config: pin_key_file must be readable by its owner only (mode 600), as the witness client requires");
  // The mode goes back to 600 along with the bad content, so the refusal is about the text of the
  // key and not its mode.
  write_file(pack_key, "not a key\n");
  fs::permissions(pack_key, fs::perms(0600), fs::perm_options::replace);
  // rfind with position 0 asks whether the sentence starts this way. The rest is the key reader's
  // own reason and is left open.
  EXPECT_EQ(refusal_of([&] { config(); }).rfind("config: pin_key_file: ", 0), 0u);

  // Where the file lies and who may write it.
  write_config({});
  EXPECT_EQ(refusal_of([&] { desktop::keys::read_config("config.json", engine); }),
            "config: the service's settings file must be named by its full path");
  // A copy of settings that were just accepted, so its place is the one thing wrong with it.
  write_file(engine.root() / "service.json", read_file(config_file));
  EXPECT_EQ(refusal_of([&] { desktop::keys::read_config(engine.root() / "service.json", engine); }),
            "config: the service's settings file must not be inside the engine folder, which the agent can write");
  EXPECT_EQ(refusal_of([&] {
              desktop::keys::read_config(folder / "missing.json", engine);
            }).rfind("config: " + (folder / "missing.json").string() + " cannot be read: ", 0),
            0u);
  fs::permissions(config_file, fs::perms(0620), fs::perm_options::replace);
  EXPECT_EQ(refusal_of([&] { config(); }),
            "config: the service's settings file must be owned by the service's account and writable by it alone");
  // Each mode is put right before the next one is broken. Left at 620, the file would give its own
  // refusal and the folder's would not be seen.
  fs::permissions(config_file, fs::perms(0600), fs::perm_options::replace);
  fs::permissions(folder, fs::perms(0777), fs::perm_options::replace);
  EXPECT_EQ(refusal_of([&] { config(); }),
            "config: the service folder must be owned by the service's account and writable by it alone");
  fs::permissions(folder, fs::perms(0700), fs::perm_options::replace);
  // The link points at good settings in a good folder, and is refused for being a link.
  fs::create_symlink(config_file, folder / "linked.json");
  EXPECT_EQ(refusal_of([&] { desktop::keys::read_config(folder / "linked.json", engine); }),
            "config: the service's settings file must not be a link");
  // Here the file at the end of the path is a plain one and the link is the folder above it, so
  // looking at the last part of the path would not be enough.
  fs::create_directory_symlink(folder, top.path() / "linked-folder");
  EXPECT_EQ(refusal_of([&] { desktop::keys::read_config(top.path() / "linked-folder" / "config.json", engine); }),
            "config: the service folder must not be a link");
}

TEST_F(KeyService, RequestsOfTheWrongShapeAreRefusedBeforeTheMinuteStarts) {
  Service& s = the_service();
  // Unknown fields are judged before v and kind: the second case has a wrong v, a wrong kind and
  // two extra fields, and the reply names a. The 600 nested brackets are well-formed JSON, but
  // nesting that deep is refused like text that does not parse, as is a byte that is not UTF-8.
  const struct {
    std::string raw;
    Json reply;
  } cases[] = {
      {R"({"kind": "pin", "v": 1, "x": 1})", refused("x", "the service takes no x: it reads the record itself")},
      {R"({"v": 7, "kind": "ping", "b": 1, "a": 1})",
       refused("a", "the service takes no a: it reads the record itself")},
      {R"({"kind": "pin", "v": 2})", refused("v", "the request's v is not 1")},
      {R"({"kind": "pin", "v": true})", refused("v", "the request's v is not 1")},
      {R"({"kind": "pin"})", refused("v", "the request's v is not 1")},
      {R"({"kind": "ping", "v": 1})", refused("kind", "the only request is pin")},
      {R"({"v": 1})", refused("kind", "the only request is pin")},
      {R"([1])", refused("request", "the request is not a JSON object")},
      {"{\"kind\": ", refused("request", "the request is not JSON text")},
      {"\xff", refused("request", "the request is not JSON text")},
      {std::string(600, '[') + std::string(600, ']'), refused("request", "the request is not JSON text")},
  };
  for (const auto& c : cases) EXPECT_EQ(s.answer(c.raw), c.reply) << c.raw;
  // Fixes the written form too: keys in sorted order, on one line, with v and ok in every refusal.
  EXPECT_EQ(desktop::dump_json(cases[0].reply, desktop::SORTED_LINE),
            R"({"error": "the service takes no x: it reads the record itself", "field": "x", "ok": false, "v": 1})");
  // None of them started the minute: the pin goes on.
  EXPECT_EQ(s.answer(R"({"kind": "pin", "v": 1})").value("ok", false), true);
}

TEST_F(KeyService, OnePinAMinuteEvenWhenTheTryFailedLater) {
  write_config({{"url", "http://127.0.0.1:9"}});  // nothing answers there
  Service& s = the_service();
  // Asks with answer and not ask_pin, which would move the clock. The request is good, so it
  // starts the minute although the send then fails.
  const Json failed = s.answer(R"({"kind": "pin", "v": 1})");
  EXPECT_EQ(failed["field"], "send");
  EXPECT_EQ(s.answer(R"({"kind": "pin", "v": 1})"), refused("kind", "one pin a minute; try again later"));
  // 59 seconds after the failed try the minute still runs.
  clock += std::chrono::seconds(59);
  EXPECT_EQ(s.answer(R"({"kind": "pin", "v": 1})"), refused("kind", "one pin a minute; try again later"));
  // Now 59 + 61 = 120 seconds have passed since the first try. The service goes to the witness
  // client again, which shows in the field being send and not kind.
  clock += std::chrono::seconds(61);
  EXPECT_EQ(s.answer(R"({"kind": "pin", "v": 1})")["field"], "send");
  // The client's words never reach the reply; they go to the log.
  EXPECT_EQ(failed["error"], "the witness client did not pin; the service's log says why");
  EXPECT_FALSE(log.empty());
}

TEST_F(KeyService, TheLedgerIsReadAgainAndEveryRowChecked) {
  const std::string ledger = read_file(engine.root() / "sealed" / "ledger.jsonl");
  const std::string first_line = ledger.substr(0, ledger.find('\n') + 1);
  std::string second_changed = ledger;
  const std::size_t second = ledger.find('\n') + 1;
  // The 9 is the length of "chain":" with its quotes and colon, so chain_at is the first digit of
  // row 1's chain.
  const std::size_t chain_at = second_changed.find("\"chain\":\"", second) + 9;
  // Picks a digit that differs from the one there, so the row stays well-formed and only its value
  // is wrong.
  second_changed[chain_at] = second_changed[chain_at] == '0' ? '1' : '0';
  std::string retyped = ledger;
  retyped.insert(1, " ");  // not the store's text form
  // A row that follows the one before it but is of no kind the store knows.
  Json odd = {{"kind", "nonsense"},
              {"prev", Json::parse(ledger.substr(ledger.rfind('\n', ledger.size() - 2) + 1))["chain"]}};
  // The chain is computed while odd has no chain member, then added. The row therefore links up
  // properly, and what is left to refuse is its kind.
  odd["chain"] = seal::chain_of(odd);
  // An empty ledger has no namespace row, so it is refused for its name and not as a broken
  // ledger. Without its last newline the ledger ends in an unfinished line. With the first row cut
  // off, the old row 1 stands as row 0 and its prev names a row that is gone. Row numbers in the
  // replies count from 0.
  const struct {
    std::string bytes;
    Json reply;
  } cases[] = {
      {"", refused("namespace", "the record has no sealed name yet")},
      {ledger + odd.dump() + "\n", refused("ledger", "the record does not check out; the service's log says why")},
      {ledger.substr(0, ledger.size() - 1),
       refused("ledger", "the record ends in a line that is not finished; open the app so it mends it")},
      {"not a row\n", refused("ledger", "row 0 of the record cannot be read")},
      {retyped, refused("ledger", "row 0 of the record cannot be read")},
      {second_changed, refused("ledger", "row 1 of the record does not follow the row before it")},
      {ledger.substr(second), refused("ledger", "row 0 of the record does not follow the row before it")},
  };
  for (const auto& c : cases) {
    // A service is bound to one engine folder, so every case builds its own.
    const auto s = make_service(fake_engine(c.bytes));
    EXPECT_EQ(ask_pin(*s), c.reply) << c.bytes.substr(0, 80);
  }
  // A link where the ledger belongs, and a folder there: never followed, never read.
  const fs::path linked = fake_engine("");
  // fake_engine put a plain file there, which has to go before a link can take its name.
  fs::remove(linked / "sealed" / "ledger.jsonl");
  fs::create_symlink(engine.root() / "sealed" / "ledger.jsonl", linked / "sealed" / "ledger.jsonl");
  EXPECT_EQ(ask_pin(*make_service(linked)), refused("ledger", "the record cannot be read; the service's log says why"));
  const fs::path holder = fake_engine("");
  fs::remove(holder / "sealed" / "ledger.jsonl");
  fs::create_directory(holder / "sealed" / "ledger.jsonl");
  EXPECT_EQ(ask_pin(*make_service(holder))["field"], "ledger");
  // No refusal above left an anchor. One would bind later pins to a ledger that was never pinned.
  EXPECT_FALSE(fs::exists(folder / "last_pinned.json"));
}

TEST_F(KeyService, PinsOnlyARecordThatGrowsWhatItPinnedLast) {
  // Read before the pin, to compare with the copy the service keeps of what it read.
  const std::string pinned_ledger = read_file(engine.root() / "sealed" / "ledger.jsonl");
  const Json first = pin_reply();
  ASSERT_EQ(first.value("ok", false), true) << first.dump() << "\n" << testing::PrintToString(log);
  const Json anchor = Json::parse(read_file(folder / "last_pinned.json"));
  EXPECT_EQ(anchor["head"], head_of());
  EXPECT_EQ(anchor["namespace"], name);
  // pending marks an anchor written without a witness_seq. Its absence says the pin was carried
  // through.
  EXPECT_FALSE(anchor.contains("pending"));
  // The file must match byte for byte, not just by its values.
  EXPECT_EQ(read_file(folder / "last_pinned.json"),
            desktop::keys::anchor_bytes(name, head_of(), anchor["witness_seq"].get<std::int64_t>()));
  EXPECT_EQ(read_file(folder / "ledger_copy.jsonl"), pinned_ledger);
  // The head file carries the number of rows in its name, so heads of different lengths lie side
  // by side.
  EXPECT_EQ(read_file(folder / "heads" / (name + "." + std::to_string(rows()->size()) + ".head.json")),
            desktop::pins::head_file_bytes(head_of()));

  // ask_pin has moved the clock past the minute, so this refusal comes from the unchanged head.
  EXPECT_EQ(pin_reply(), refused("kind", "the record as it stands is already pinned"));
  // Pending with the same head: pinned again.
  desktop::keys::write_anchor(folder, name, head_of());
  EXPECT_EQ(pin_reply().value("ok", false), true);
  grow();
  EXPECT_EQ(pin_reply().value("ok", false), true);

  // A record shorter than the pinned head, or other at the pinned head's last row.
  const std::int64_t n = static_cast<std::int64_t>(rows()->size());
  const std::string ledger = read_file(engine.root() / "sealed" / "ledger.jsonl");
  // Starting the search at size - 2 steps over the final newline, so rfind finds the one before
  // the last row and the cut drops exactly that row.
  const std::string shorter = ledger.substr(0, ledger.rfind('\n', ledger.size() - 2) + 1);
  EXPECT_EQ(ask_pin(*make_service(fake_engine(shorter))),
            refused("ledger", "the record has " + std::to_string(n - 1) + " rows, fewer than the " + std::to_string(n) +
                                  " pinned before"));
  Json other = head_of();
  // A chain of the right length that the ledger does not have. The number of rows still agrees, so
  // the row count alone would not notice.
  other["chain"] = std::string(64, 'a');
  // Given a witness_seq, here 3, the anchor counts as a finished pin.
  desktop::keys::write_anchor(folder, name, other, 3);
  EXPECT_EQ(ask_pin(*make_service(engine.root())),
            refused("ledger", "row " + std::to_string(n - 1) +
                                  " of the record is not what was pinned before, so the record was written again; "
                                  "nothing was pinned"));
  desktop::keys::write_anchor(folder, "another-name", head_of());
  EXPECT_EQ(ask_pin(*make_service(engine.root())),
            refused("namespace", "the record is sealed as " + name + ", but the service pinned another-name before"));
  // An anchor that can't be read stops the pin. Treating it as absent would let a rewritten ledger
  // pass as a first pin.
  write_file(folder / "last_pinned.json", "{\"v\": 1}\n");
  EXPECT_EQ(ask_pin(*make_service(engine.root())),
            refused("anchor", "the service's record of its last pin cannot be read; its log says why"));
}

TEST_F(KeyService, AnotherWitnessThanTheSettingsNameIsRefused) {
  // A key id of the right form but of no witness here, so the settings load and the mismatch shows
  // once the witness has answered.
  write_config({{"witness_key_id", std::string(64, 'b')}});
  EXPECT_EQ(pin_reply(), refused("receipt", "the witness that answered is not the one in the service's settings"));
}

TEST_F(KeyService, TheDesktopKeepsAReplyOnlyOnceItsReceiptProvesItself) {
  const Json reply = pin_reply();
  ASSERT_EQ(reply.value("ok", false), true) << testing::PrintToString(log);
  const fs::path receipts = engine.root() / "receipts";

  // Another witness's key id sealed: nothing is written into the engine folder.
  EXPECT_EQ(refusal_of([&] { desktop::keys::keep_reply(engine, reply, name, std::string(64, 'c')); }),
            "the key service's receipt is not signed by the witness you entered in the witness settings; nothing was "
            "kept");
  // An empty folder would be fine; what counts is that no file was put in it.
  EXPECT_FALSE(fs::exists(receipts) && !fs::is_empty(receipts));

  // Changes one field in a copy, so the good reply stays as it was for the cases that follow.
  const auto with = [&](const char* field, const Json& value) {
    Json changed = reply;
    changed[field] = value;
    return changed;
  };
  // Receipt and witness record travel as hex in the reply. This is the receipt as the bytes that
  // will be kept.
  const std::string receipt_bytes = *seal::pin_evidence::hex_bytes(reply["receipt"].get<std::string>());
  // The file must be the namespace, a plain number and .json: a path that climbs out with ../ and
  // a number written 01 are both refused. "0" is half a byte. The receipt with a space added holds
  // the same JSON but other bytes, and that is enough to refuse it.
  const struct {
    Json reply;
    std::string sentence;
  } cases[] = {
      {with("file", "other-name.1.json"), "the key service's receipt is not named for this record"},
      {with("file", "../" + reply["file"].get<std::string>()),
       "the key service's receipt is not named for this record"},
      {with("file", name + ".01.json"), "the key service's receipt is not named for this record"},
      {with("receipt", "zz"), "the key service's answer is not hex where bytes belong"},
      {with("witness", "0"), "the key service's answer is not hex where bytes belong"},
      {with("receipt", hex_text("{}")),
       "the key service's receipt cannot be read: kind: the field is missing; every "
       "traveling object names its kind"},
      {with("witness", hex_text("{}")),
       "the key service's receipt cannot be read: the witness record holds no public_key in hex"},
      {with("receipt", hex_text(receipt_bytes + " ")),
       "the key service's receipt cannot be read: it is not the receipt its name and bytes say"},
  };
  for (const auto& c : cases) {
    const std::string said = refusal_of([&] { desktop::keys::keep_reply(engine, c.reply, name, witness_id); });
    EXPECT_EQ(said, c.sentence) << c.reply.dump();
  }
  // Also after the cases where just one of the two parts was bad, nothing had been written.
  EXPECT_FALSE(fs::exists(receipts) && !fs::is_empty(receipts));

  // Kept, and the receipt checks of the pin state take it as any receipt.
  desktop::keys::keep_reply(engine, reply, name, witness_id);
  const fs::path kept = receipts / reply["file"].get<std::string>();
  EXPECT_EQ(read_file(kept), receipt_bytes);
  // The public key comes from the witness record that keep_reply wrote beside the receipt.
  const desktop::pins::WitnessKey witness = desktop::pins::witness_key(receipts);
  EXPECT_EQ(witness.key_id, witness_id);
  const desktop::pins::CheckedReceipts checked =
      desktop::pins::checked_receipts(engine, witness.public_key, witness_id, name);
  ASSERT_EQ(checked.good.size(), 1u);
  EXPECT_TRUE(checked.bad.empty());
  EXPECT_EQ(checked.good[0].receipt["head"], head_of());
  // The same bytes again: no refusal.
  desktop::keys::keep_reply(engine, reply, name, witness_id);

  // Other bytes at the receipt's name are never written over.
  write_file(kept, receipt_bytes + "\n");
  EXPECT_EQ(refusal_of([&] { desktop::keys::keep_reply(engine, reply, name, witness_id); }),
            reply["file"].get<std::string>() + " is already kept with other bytes; nothing was written over it");
  // The refusal left the other bytes in place, newline and all.
  EXPECT_EQ(read_file(kept), receipt_bytes + "\n");

  // The witness record is written once and never replaced: one naming another key refuses.
  fs::remove(kept);
  // With the receipt removed above, the witness record is the one thing left that can conflict.
  const std::string record = read_file(receipts / "witness.json");
  Json strange = Json::parse(record);
  strange["public_key"] = std::string(64, '1');
  write_file(receipts / "witness.json", strange.dump());
  EXPECT_EQ(refusal_of([&] { desktop::keys::keep_reply(engine, reply, name, witness_id); }),
            "the witness record kept in the receipts folder names another key than the key service's answer; nothing "
            "was kept");
  // The witness record is compared before the receipt is written, so a conflict leaves no receipt
  // without its matching key.
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(read_file(receipts / "witness.json"), strange.dump());
}

TEST(KeyServiceReply, TheDesktopReadsOnlyARepliesItKnows) {
  using desktop::keys::read_reply;
  // Gives the refusal's sentence, or empty text when the reply was read. An error of another type
  // is not caught and fails the test.
  const auto said = [](const std::string& bytes) {
    try {
      read_reply(bytes);
    } catch (const desktop::pins::PinError& e) {
      EXPECT_EQ(e.step(), "send");
      return std::string(e.what());
    }
    return std::string();
  };
  // "00" is no real receipt. read_reply looks at the shape of the answer, and keep_reply is where
  // the bytes have to prove themselves.
  const Json good = {{"file", "n.1.json"}, {"ok", true}, {"receipt", "00"}, {"v", 1}, {"witness", "00"}};
  EXPECT_EQ(said(good.dump()), "");
  Json no_witness = good;
  no_witness.erase("witness");
  Json file_number = good;
  file_number["file"] = 5;
  // ok must be a boolean and v the number 1, so neither 1 nor true can stand in for the other.
  // Refusals about the pack are passed on word for word, while a refusal about kind is wrapped in
  // a sentence that names the field.
  const struct {
    std::string bytes;
    std::string sentence;
  } cases[] = {
      {"{", "the key service's answer is not JSON text"},
      {"[]", "the key service's answer is not one the app knows"},
      {R"({"ok": true, "v": 2})", "the key service's answer is not one the app knows"},
      {R"({"ok": 1, "v": 1})", "the key service's answer is not one the app knows"},
      {R"({"ok": true, "v": true})", "the key service's answer is not one the app knows"},
      {Json{{"ok", false}, {"v", 1}, {"field", "pack"}, {"error", desktop::pack::PACK_EMPTY}}.dump(),
       std::string(desktop::pack::PACK_EMPTY)},
      {Json{{"ok", false}, {"v", 1}, {"field", "pack"}, {"error", desktop::pack::PACK_KEY_REFUSED}}.dump(),
       std::string(desktop::pack::PACK_KEY_REFUSED)},
      {Json{{"ok", false}, {"v", 1}, {"field", "kind"}, {"error", "one pin a minute; try again later"}}.dump(),
       "the key service did not pin (kind): one pin a minute; try again later"},
      {file_number.dump(), "the key service's answer has no file"},
      {no_witness.dump(), "the key service's answer has no witness"},
  };
  for (const auto& c : cases) EXPECT_EQ(said(c.bytes), c.sentence) << c.bytes;
}

// ---- The real program on a socket file ----

// A program started in the background, its standard output and error into files, HOME the
// folder given.
class Background {
 public:
  // Output goes to files and not pipes, so a child that writes much can't block on a reader, and a
  // test can read the log while the child runs.
  Background(const std::vector<std::string>& words, const fs::path& home, const fs::path& out, const fs::path& err)
      : out_(out), err_(err) {
    std::vector<std::string> environment = {"HOME=" + home.string()};
    // The caller's own HOME is left out, so the child finds just the one set above.
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).rfind("HOME=", 0) != 0) environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    // Taken once environment has stopped growing. Adding a string later could move the others and
    // leave these pointers dangling.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    // argv wants pointers to text that may be changed, which the const words can't give.
    std::vector<std::string> copy = words;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_TRUNC empties a file left by an earlier run under the same name, so a test does not read
    // old lines as new.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn returns the error number itself, with 0 for success. It does not search PATH, so
    // the first word must be the program's path.
    EXPECT_EQ(::posix_spawn(&pid_, copy[0].c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // A test that stops at a failed ASSERT still leaves no service behind.
  ~Background() { kill(); }
  // Whether it is still running.
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG waitpid gives 0 while the child runs. Once it gives the pid, the child is
    // reaped.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      // Forgotten at once, because the system may hand the number to another process and a later
      // kill would hit that one.
      pid_ = 0;
    }
    return pid_ > 0;
  }
  // Waits for its end; its exit code.
  int wait() {
    // When running() has already reaped the child, the code it stored is returned.
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = 0;
    }
    return code_;
  }
  // Does nothing to a child that has ended. SIGKILL can't be caught, so the child gets no chance
  // to tidy up, which the last test depends on.
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  pid_t pid_ = 0;
  // -1 until the child has ended, and also when a signal ended it.
  int code_ = -1;
  fs::path out_, err_;
};

class KeyServiceProgram : public KeyService {
 protected:
  void SetUp() override {
    KeyService::SetUp();
    address = (top.path() / "key.sock").string();
  }
  std::unique_ptr<Background> start(const std::string& at = "") {
    // Every start has its own pair of output files. With shared ones a second service would wipe
    // the log of the first.
    const std::string tag = std::to_string(++started);
    auto run =
        std::make_unique<Background>(Words{PELORIN_PROGRAM, "key-service", "--config", config_file.string(), "--engine",
                                           engine.root().string(), "--address", at.empty() ? address : at},
                                     home, top.path() / ("service-out-" + tag), top.path() / ("service-err-" + tag));
    return run;
  }
  // Waits, up to 30 seconds, until the service answers at its address or has ended.
  bool answering(Background& run) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends early when the service has exited, so a refused start does not cost the full 30
    // seconds.
    while (std::chrono::steady_clock::now() < until && run.running()) {
      if (run.out().find("the key service answers at") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // A connection of a raw client; -1 when it cannot connect.
  int raw_connect() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // No zero byte is copied, but where was zeroed, so the path ends properly as long as it is
    // shorter than sun_path.
    std::memcpy(where.sun_path, address.data(), address.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Everything the service sends until it closes the connection.
  static std::string read_all(int fd) {
    // A closed connection and a read error both end the loop, so a reset gives whatever had
    // arrived until then.
    std::string got;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return got;
  }

  std::string address;
  int started = 0;
};

TEST_F(KeyServiceProgram, StartRefusalsExitTwoWithTheirLine) {
  // The files o and e are used again for every run, so the error text is read before the next run
  // starts.
  const auto run_to_end = [&](const Words& words) {
    Background run(words, home, top.path() / "o", top.path() / "e");
    const int code = run.wait();
    return std::make_pair(code, run.err());
  };
  // Ends with the option and no value: each case adds the address it wants.
  const Words base = {PELORIN_PROGRAM, "key-service",          "--config", config_file.string(),
                      "--engine",      engine.root().string(), "--address"};
  EXPECT_EQ(run_to_end({PELORIN_PROGRAM, "key-service"}).first, 2);
  EXPECT_EQ(run_to_end({PELORIN_PROGRAM, "key-service", "--help"}).first, 2);
  Words relative_engine = base;
  // Index 5 is the value after --engine.
  relative_engine[5] = "engine";
  relative_engine.push_back(address);
  EXPECT_EQ(run_to_end(relative_engine),
            std::make_pair(2, std::string("refused: engine: the engine folder must be named by its full path\n")));
  Words relative_address = base;
  relative_address.push_back("key.sock");
  EXPECT_EQ(run_to_end(relative_address).second,
            "refused: the key service address must be the full path of its socket file\n");
  Words good = base;
  good.push_back(address);
  const fs::path pack_key = top.path() / "pack" / "pack.pinkey";
  write_file(pack_key, std::string(43, 'A') + "\n");
  fs::permissions(pack_key, fs::perms(0600), fs::perm_options::replace);
  // The test witness is on plain http, so naming even a good pack key is refused.
  write_config({{"pin_key_file", pack_key.string()}});
  EXPECT_EQ(run_to_end(good),
            std::make_pair(2, std::string("refused: config: url must start with https:// when pin_key_file is set: a "
                                          "pack's pin key is never sent over plain http\n")));
  write_config({{"key", "owner.key"}});
  EXPECT_EQ(run_to_end(good),
            std::make_pair(2, std::string("refused: config: the key file must be named by its full path\n")));
  // The refused starts left no socket file, so a client can't mistake one for a service.
  EXPECT_FALSE(fs::exists(address));
}

TEST_F(KeyServiceProgram, AskedEndToEndAndTheReceiptKeptInTheEngineFolder) {
  const auto first = start();
  ASSERT_TRUE(answering(*first)) << first->err();
  // A second service on the same address.
  const auto second = start();
  // The second service ends by itself and does not take the address over; the first goes on to
  // answer below.
  EXPECT_EQ(second->wait(), 2);
  EXPECT_EQ(second->err().rfind(
                "refused: another program holds the key service address " + address + ", or it cannot be made: ", 0),
            0u)
      << second->err();

  const Json reply = desktop::keys::ask(address, 20);
  EXPECT_EQ(reply["ok"], true);
  desktop::keys::keep_reply(engine, reply, name, witness_id);
  const desktop::pins::WitnessKey witness = desktop::pins::witness_key(engine.root() / "receipts");
  const desktop::pins::CheckedReceipts checked =
      desktop::pins::checked_receipts(engine, witness.public_key, witness_id, name);
  ASSERT_EQ(checked.good.size(), 1u);
  EXPECT_EQ(checked.good[0].receipt["head"], head_of());
  // Within the minute the service refuses, and ask says so.
  EXPECT_EQ(refusal_of([&] { desktop::keys::ask(address, 20); }),
            "the key service did not pin (kind): one pin a minute; try again later");
  // The refusal is in the service's own output as well, so its owner can see it without the
  // caller.
  EXPECT_NE(first->out().find("refused (kind): one pin a minute; try again later"), std::string::npos);
}

TEST_F(KeyServiceProgram, BadMessagesGetARefusalOrNothingWithinTheWait) {
  const auto run = start();
  ASSERT_TRUE(answering(*run)) << run->err();
  // A junk request: a refused reply.
  int fd = raw_connect();
  // The frame is right and its content is not, so the service can read it whole and has something
  // to reply to.
  const std::string junk = desktop::keys::framed("junk");
  ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  const std::string got = read_all(fd);
  ASSERT_GE(got.size(), 4u);
  // The first four bytes are the reply's length.
  EXPECT_EQ(Json::parse(got.substr(4)), desktop::keys::refused_reply("request", "the request is not JSON text"));
  // An overlong frame, a negative one, a short header and a half-sent message: no reply.
  for (const std::string& bytes : {std::string("\0\0\x10\x01", 4), std::string("\x80\0\0\x01", 4),
                                   std::string("\0\0", 2), std::string("\0\0\0\x20{\"kind\"", 11)}) {
    fd = raw_connect();
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The client sends nothing more and does not close, so for the short header, and for the
    // message that announces 32 bytes and brings 7, the read ends when the service gives up
    // waiting.
    EXPECT_EQ(read_all(fd), "");
  }
  const std::string log_text = run->out();
  // 0x1001 is 4097, one byte over the limit.
  EXPECT_NE(log_text.find("a request was dropped: too long: the message is longer than 4096 bytes"), std::string::npos)
      << log_text;
  EXPECT_NE(log_text.find("a request was dropped: time out: no whole request in 5 seconds"), std::string::npos);
  // The desktop side with nobody there, and with a service that never answers in time.
  EXPECT_EQ(refusal_of([&] {
              desktop::keys::ask((top.path() / "none.sock").string(), 2);
            }).rfind("the key service is not running or did not answer: ", 0),
            0u);
  EXPECT_FALSE(fs::exists(folder / "last_pinned.json"));
}

TEST_F(KeyServiceProgram, AnotherAccountGetsNoReplyAndNothingIsPinned) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a caller as another account needs root";
  const auto run = start();
  ASSERT_TRUE(answering(*run)) << run->err();
  // Even with a socket every account may reach, the peer's account is the gate.
  fs::permissions(top.path(), fs::perms(0755), fs::perm_options::replace);
  // With the file open to everyone the connection succeeds, so what is tested is the check of the
  // caller's account.
  fs::permissions(address, fs::perms(0777), fs::perm_options::replace);
  // Sends a good pin request, 0x17 = 23 bytes long, and prints how many bytes came back. The
  // service may hang up before or after the request is sent, so a broken pipe and a reset both
  // count as no reply.
  const std::string script =
      "import socket,sys\n"
      "s=socket.socket(socket.AF_UNIX)\n"
      "s.connect(sys.argv[1])\n"
      "got=b''\n"
      "try:\n"
      "  s.sendall(b'\\x00\\x00\\x00\\x17{\"kind\": \"pin\", \"v\": 1}')\n"
      "except (BrokenPipeError, ConnectionResetError):\n"
      "  print(0)\n"
      "  sys.exit(0)\n"
      "while True:\n"
      "  try:\n"
      "    b=s.recv(4096)\n"
      "  except ConnectionResetError:\n"
      "    break\n"
      "  if not b: break\n"
      "  got+=b\n"
      "print(len(got))\n";
  desktop::ChildRun caller;
  // Both ids change and root's extra groups are dropped, so the caller keeps none of the test's
  // own rights.
  caller.program = {"/usr/bin/setpriv",
                    "--reuid=65534",
                    "--regid=65534",
                    "--clear-groups",
                    "/usr/bin/env",
                    "python3",
                    "-c",
                    script,
                    address};
  caller.time_limit = std::chrono::seconds(30);
  const desktop::ChildResult result = desktop::run_child(caller);
  // Failing to connect would end the script with an error, so exit code 0 shows that it did reach
  // the socket.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "0\n");
  EXPECT_NE(run->out().find("refused a caller running as account 65534: only the account that owns the engine "
                            "folder (0) is served"),
            std::string::npos)
      << run->out();
  EXPECT_FALSE(fs::exists(folder / "last_pinned.json"));
  EXPECT_FALSE(fs::exists(folder / "receipts"));
}

TEST_F(KeyServiceProgram, KilledAtAnyMomentOfAPinTheAnchorStaysWholeAndTrue) {
  std::mt19937 random(std::random_device{}());
  // From before the request is read to well after a quick pin may be done, in milliseconds, so
  // different runs hit different steps.
  std::uniform_int_distribution<int> moment(0, 1500);
  for (int round = 0; round < 4; ++round) {
    // New rows in every round, so a pin finished in an earlier round does not turn this one into a
    // refusal.
    grow();
    const auto run = start();
    ASSERT_TRUE(answering(*run)) << run->err();
    // ask waits for its answer, so it needs a thread of its own while this one picks the moment to
    // kill.
    std::thread asking([&] {
      try {
        desktop::keys::ask(address, 20);
      } catch (const desktop::Error&) {
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    run->kill();
    asking.join();
    // A killed service can't remove its socket file, and the next start uses the same address.
    fs::remove(address);
    // Killed early in the first round, the service may not have written an anchor yet, which is
    // fine.
    if (fs::exists(folder / "last_pinned.json")) {
      const Json anchor = Json::parse(read_file(folder / "last_pinned.json"));
      EXPECT_TRUE(desktop::keys::is_head(anchor["head"]));
      // Without pending the anchor claims a finished pin, so the receipt it names must already be
      // in the service folder. Settling the anchor before keeping the receipt would break this.
      if (!anchor.contains("pending")) {
        EXPECT_TRUE(fs::exists(folder / "receipts" /
                               (name + "." + std::to_string(anchor["witness_seq"].get<int>()) + ".json")));
      }
    }
  }
  // The next request goes on under the rules: the record grew, so it is pinned.
  grow();
  const auto run = start();
  ASSERT_TRUE(answering(*run)) << run->err();
  const Json reply = desktop::keys::ask(address, 20);
  EXPECT_EQ(reply["ok"], true) << run->out();
  const Json anchor = Json::parse(read_file(folder / "last_pinned.json"));
  // Whatever the kills left behind, the anchor now holds the newest head and is settled.
  EXPECT_EQ(anchor["head"], head_of());
  EXPECT_FALSE(anchor.contains("pending"));
}

}  // namespace
}  // namespace pins_testing
