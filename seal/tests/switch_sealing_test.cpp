#include "seal/store/switch_sealing.h"

#include <gtest/gtest.h>

#include "seal/core/sha256.h"
#include "seal/store/first_namespace.h"
#include "seal/store/namespace_rows.h"
#include "seal/store/witnesses_list.h"
#include "seal/verify/switch_pass.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

const std::string KEY_A(64, 'a');
const std::string KEY_B(64, 'b');
const std::string KEY_C(64, 'c');
// A valid Ed25519 key (RFC 8032's first test key) as a note key of type 0x01 and of type
// 0x04, and as a witness key id (its SHA-256); made with python3's hashlib and base64.
const std::string NOTE_KEY_01 = "w+f0fcf646+AddamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea";
const std::string COSIGNER_04 = "w+4e46b843+BNdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea";
const std::string SAME_KEY_ID = "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9";

class SwitchSealing : public StoreTest {
 protected:
  std::string attempt(const std::function<void()>& f) {
    try {
      f();
    } catch (const Refused& e) {
      return e.what();
    }
    return "ok";
  }
  void ledger_of(const std::vector<Row>& rows) {
    std::filesystem::create_directories(store_root());
    std::string text, prev = GENESIS;
    std::int64_t seq = 0;
    for (Row r : rows) {
      r["ts"] = "2026-10-17T09:00:00.000000Z";
      r["seq"] = seq++;
      r["prev"] = prev;
      r["chain"] = chain_of(r);
      prev = r["chain"].get<std::string>();
      text += canonical(r) + "\n";
    }
    write_text(store_root() / "ledger.jsonl", text);
  }
};

TEST_F(SwitchSealing, WitnessesListsInTurn) {
  set_time("2026-10-17T09:00:00.000000Z");
  std::vector<std::string> too_many;
  for (int i = 0; i < 65; ++i) too_many.push_back(std::string(62, 'a') + (i < 10 ? "0" : "") + std::to_string(i));
  struct Case {
    std::vector<std::string> keys;
    std::int64_t k;
    std::string outcome;
  };
  // Each case runs on the store the cases before it left.
  const std::vector<Case> cases = {
      {{KEY_A, KEY_B},
       1,
       "witnesses: k is 1, but with 2 keys k must be a whole number more than half of 2 and at most 2"},
      {{KEY_A}, 0, "witnesses: k is 0, but with 1 keys k must be a whole number more than half of 1 and at most 1"},
      {{KEY_A, KEY_B},
       3,
       "witnesses: k is 3, but with 2 keys k must be a whole number more than half of 2 and at most 2"},
      {{}, 1, "witnesses: keys is a list of 1 to 64 keys"},
      {too_many, 40, "witnesses: keys is a list of 1 to 64 keys"},
      {{KEY_A, KEY_A}, 2, "witnesses: key 2 names a public key an earlier key names"},
      {{SAME_KEY_ID, COSIGNER_04}, 2, "witnesses: key 2 names a public key an earlier key names"},
      {{NOTE_KEY_01}, 1, "witnesses: key 1 is a note key of type 0x01; a cosigner's key is of type 0x04"},
      {{"ABC"},
       1,
       "witnesses: key 1 is neither a witness key_id nor a cosigner's note key: a verifier key is a name, a key ID and "
       "a key, joined by plus signs"},
      {{KEY_A}, 1, "ok"},  // rows 0 and 1: k 1 of 1
      {{KEY_A}, 1, "the store already sealed these witnesses, k 1 of 1"},
      {{KEY_A, KEY_B}, 2, "ok"},         // rows 2 and 3
      {{KEY_A, KEY_B, KEY_C}, 2, "ok"},  // rows 4 and 5: same k, another list
      {{KEY_A, COSIGNER_04}, 2, "ok"},   // rows 6 and 7
      {{KEY_C}, 1, "the sealed k is a floor: row 6 sealed k 2, so a list with k 1 may not follow it"},
  };
  for (const auto& c : cases) {
    const std::string before = std::filesystem::exists(store().ledger()) ? ledger_text() : "";
    EXPECT_EQ(attempt([&] { seal_witnesses(store(), c.keys, c.k); }), c.outcome) << c.k;
    if (c.outcome != "ok") {
      EXPECT_EQ(before, std::filesystem::exists(store().ledger()) ? ledger_text() : "");
    }
  }
  auto all = rows();
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[2]["witnesses"], (Json{{"k", 2}, {"keys", {KEY_A, KEY_B}}, {"n", 2}}));
  EXPECT_EQ(all[2]["reason"], "witnesses sealed: k 2 of 2");
  EXPECT_EQ(all[3]["kind"], "resume");
  EXPECT_EQ(all[3]["reason"], "witnesses sealed: k 2 of 2");
  // A store that sealed no namespace seals its first one on the list's pause row.
  EXPECT_EQ(all[0]["namespace"], "store");
  EXPECT_EQ(all[0]["namespace_by"], "folder");
  expect_intact_chain();
  auto sealed = sealed_witnesses(store().ledger());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->row, 6);
  EXPECT_EQ(sealed->witness_ids, std::vector<std::string>{KEY_A});
  ASSERT_EQ(sealed->cosigners.size(), 1u);
  EXPECT_EQ(sealed->cosigners[0].name, "w");
  EXPECT_TRUE(switch_problems(store().ledger()).empty());

  store().pause("away");
  EXPECT_EQ(attempt([&] {
              seal_witnesses(store(), {KEY_A, KEY_B, KEY_C}, 3);
            }),
            "the store is paused; resume it first, then seal the witnesses");
  EXPECT_EQ(rows().size(), 9u);
}

TEST_F(SwitchSealing, NamespaceSealedOnceAndMovedOnlyWithMove) {
  set_time("2026-10-17T09:00:00.000000Z");
  struct Case {
    std::string name;
    bool move;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"Ops", false,
       "the namespace 'Ops' must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with "
       "a letter or digit"},
      {"ops", false, "ok"},  // rows 0, 1
      {"ops", false, "the store already sealed its namespace as ops"},
      {"ops", true, "the store already sealed its namespace as ops"},
      {"dev", false,
       "the store sealed its namespace as ops; sealing dev would leave them behind, so give --move to move the store "
       "to dev and record the move"},
      {"dev", true, "ok"},  // rows 2, 3
  };
  for (const auto& c : cases) {
    const std::string before = std::filesystem::exists(store().ledger()) ? ledger_text() : "";
    EXPECT_EQ(attempt([&] { seal_namespace(store(), c.name, {.move = c.move, .folders = {}}); }), c.outcome) << c.name;
    if (c.outcome != "ok") {
      EXPECT_EQ(before, std::filesystem::exists(store().ledger()) ? ledger_text() : "");
    }
  }
  auto all = rows();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]["kind"], "pause");
  EXPECT_EQ(all[0]["namespace"], "ops");
  EXPECT_FALSE(all[0].contains("namespace_from"));
  EXPECT_EQ(all[0]["reason"], "namespace sealed as ops; no pin or receipt named one");
  EXPECT_EQ(all[1]["kind"], "resume");
  EXPECT_FALSE(all[1].contains("namespace"));
  EXPECT_EQ(all[2]["namespace_from"], "ops");
  EXPECT_EQ(all[2]["reason"], "namespace moved from ops to dev");
  EXPECT_EQ(sealed_namespace(store().ledger())->name, "dev");
  EXPECT_EQ(sealed_namespace(store().ledger())->row, 2);
  expect_intact_chain();

  store().pause("away");
  EXPECT_EQ(attempt([&] { seal_namespace(store(), "qa", {.move = true, .folders = {}}); }),
            "the store is paused; resume it first, then seal the namespace");
}

TEST_F(SwitchSealing, PinsOfAnotherLedgerLeaveTheNameUnproven) {
  ledger_of({{{"path", "a.md"}, {"sha256", std::string(64, '0')}, {"size", 0}}});
  auto pins = scratch_.path() / "pins";
  std::filesystem::create_directories(pins);
  write_text(
      pins / "pin-1.json",
      Json{{"namespace", "old"}, {"head", {{"chain", std::string(64, 'e')}, {"kind", "head"}, {"n", 1}, {"v", 1}}}}
          .dump());
  WitnessFolders folders{pins, std::nullopt};
  EXPECT_EQ(attempt([&] { namespace_to_seal(store(), pins, std::nullopt); }),
            "pins or receipts kept for this store name old, not store, and none of them shows this ledger was "
            "witnessed under it; no witness key could prove " +
                (pins / "pin-1.json").string() +
                ": move them out of their folder, or name a pins and receipts folder that holds only this store's; or "
                "seal namespace NAME names the store's namespace yourself; nothing is sealed until then");
  EXPECT_EQ(attempt([&] { seal_namespace(store(), "new", {.move = true, .folders = folders}); }),
            "pins or receipts kept for this store name old, not new, and none of them shows this ledger was "
            "witnessed under it; no witness key could prove " +
                (pins / "pin-1.json").string() +
                ": move them out of their folder, or name a pins and receipts folder that holds only this store's; or "
                "seal namespace NAME, without --move, names the store's namespace yourself; nothing is sealed until "
                "then; a move row needs a pin or receipt that proves the old name");
  // Naming the namespace settles it.
  EXPECT_EQ(attempt([&] { seal_namespace(store(), "new", {.folders = folders}); }), "ok");
  EXPECT_EQ(sealed_namespace(store().ledger())->name, "new");
}

TEST_F(SwitchSealing, APinOfThisLedgerProvesItsName) {
  ledger_of({{{"path", "a.md"}, {"sha256", std::string(64, '0')}, {"size", 0}}});
  auto row = rows()[0];
  std::string digest = sha256_hex(row["prev"].get<std::string>() + [&] {
    Row r = row;
    r.erase("chain");
    return canonical(r);
  }());
  auto pins = scratch_.path() / "pins";
  std::filesystem::create_directories(pins);
  write_text(pins / "pin-1.json",
             Json{{"namespace", "old"}, {"head", {{"chain", digest}, {"kind", "head"}, {"n", 1}, {"v", 1}}}}.dump());
  EXPECT_EQ(namespace_to_seal(store(), pins, std::nullopt), (NamespaceChoice{"old", "found"}));
  WitnessFolders folders{pins, std::nullopt};
  EXPECT_EQ(attempt([&] { seal_namespace(store(), "new", {.folders = folders}); }),
            "the store has been witnessed under old, and 1 pins and receipts are kept under it; sealing new would "
            "leave them behind, so give --move to move the store to new and record the move");
  EXPECT_EQ(attempt([&] { seal_namespace(store(), "old", {.folders = folders}); }), "ok");
  EXPECT_EQ(rows()[1]["reason"], "namespace sealed as old, the one its pins and receipts name");
}

TEST_F(SwitchSealing, SwitchPassReportsOnceAndKeepsTheRuleInForce) {
  const Json list23 = {{"k", 2}, {"keys", {KEY_A, KEY_B, KEY_C}}, {"n", 3}};
  const Json list11 = {{"k", 1}, {"keys", {KEY_A}}, {"n", 1}};
  ledger_of({{{"kind", "pause"}, {"reason", "x"}, {"namespace", "a"}, {"witnesses", list23}},
             {{"kind", "pause"}, {"reason", "x"}, {"namespace", "b"}, {"namespace_from", "c"}},
             {{"kind", "pause"}, {"reason", "x"}, {"namespace", "b"}, {"namespace_from", "a"}},
             {{"kind", "pause"}, {"reason", "x"}, {"witnesses", list11}},
             {{"path", "n.md"}, {"sha256", std::string(64, '0')}, {"size", 0}, {"witnesses", list23}},
             {{"kind", "pause"}, {"reason", "x"}, {"witnesses", {{"k", 1}}}}});
  const Problems expected = {
      {"row 1: a switch row the gate cannot use, at the field namespace_from: row 1 moves the namespace from 'c', but "
       "the store's namespace there is a, sealed at row 0",
       1, std::nullopt, "BAD_SWITCH"},
      {"row 3: the witnesses list here has k 1, below the k 2 sealed at row 0; the sealed k is a floor, so a lower "
       "list is never in force",
       3, std::nullopt, "WITNESSES_LOWERED"},
      {"row 4: a switch row the gate cannot use, at the field kind: row 4 names the witnesses but is not a pause; "
       "only a pause and its resume seal them",
       4, std::nullopt, "BAD_SWITCH"},
      {R"(row 5: a switch row the gate cannot use, at the field witnesses: the list is {"k": K, "keys": [...], "n": N} and nothing more)",
       5, std::nullopt, "BAD_SWITCH"},
  };
  EXPECT_EQ(switch_problems(store().ledger()), expected);
  const std::string bytes = ledger_text();
  SwitchPass whole;
  EXPECT_EQ(whole.scan(bytes), 6);
  EXPECT_EQ(whole.problems, expected);
  EXPECT_EQ(whole.in_force->name, "b");
  for (std::size_t cut : {1ul, 7ul, 100ul, bytes.size() / 2}) {
    SwitchPass pieces;
    for (std::size_t at = 0; at < bytes.size(); at += cut) pieces.read(std::string_view(bytes).substr(at, cut));
    EXPECT_EQ(pieces.problems, expected) << cut;
  }
  EXPECT_EQ(SwitchPass().rows(store().rows()).problems, expected);
  EXPECT_THROW(sealed_namespace(store().ledger()), SwitchError);
  EXPECT_THROW(sealed_witnesses(store().ledger()), SwitchError);
}

}  // namespace
}  // namespace seal::testing
