#include "seal/store/namespace_rows.h"

#include "store_fixture.h"

namespace seal::testing {
namespace {

class NamespaceRows : public StoreTest {
 protected:
  void ledger_of(const std::vector<Json>& rows) {
    std::filesystem::create_directories(store_root());
    std::string text;
    for (const auto& r : rows) text += canonical(r) + "\n";
    write_text(store_root() / "ledger.jsonl", text);
  }
  std::string switch_refusal(std::string* field = nullptr) {
    try {
      sealed_namespace(store_root() / "ledger.jsonl");
    } catch (const SwitchError& e) {
      if (field) *field = e.field;
      return e.what();
    }
    return "(none)";
  }
};

TEST_F(NamespaceRows, MovesAndContradictions) {
  ledger_of({{{"namespace", "a"}, {"namespace_by", "folder"}},
             {{"kind", "pause"}, {"namespace", "b"}, {"namespace_from", "a"}}});
  auto sealed = sealed_namespace(store_root() / "ledger.jsonl");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->name, "b");
  EXPECT_EQ(sealed->row, 1);

  ledger_of({{{"namespace", "a"}}, {{"kind", "pause"}, {"namespace", "b"}, {"namespace_from", "c"}}});
  std::string field;
  EXPECT_EQ(switch_refusal(&field),
            "namespace: row 1 moves the namespace from 'c', but the store's namespace there is a, sealed at row 0");
  EXPECT_EQ(field, "namespace_from");

  ledger_of({{{"namespace", "a"}}, {{"x", 1}}, {{"namespace", "a"}}});
  EXPECT_EQ(sealed_namespace(store_root() / "ledger.jsonl")->row, 0);

  ledger_of({{{"namespace", "a"}}, {{"namespace", "b"}}});
  EXPECT_EQ(switch_refusal(&field),
            "namespace: row 0 sealed the namespace a, but row 1 seals b without moving from it; the store names two, "
            "so neither is used");
  ledger_of({{{"namespace", 5}}});
  EXPECT_EQ(switch_refusal(&field),
            "namespace: row 0 seals the namespace 5, which must be 1 to 64 characters from a to z, 0 to 9, dot, "
            "underscore and hyphen, starting with a letter or digit");
}

TEST_F(NamespaceRows, AppendAddsNoNamespaceOnceAnyRowCarriesOne) {
  Row first = {{"ts", "2026-10-17T09:00:00.000000Z"},
               {"kind", "pause"},
               {"reason", "x"},
               {"prev", GENESIS},
               {"seq", 0},
               {"namespace", "a"}};
  first["chain"] = chain_of(first);
  Row second = {{"ts", "2026-10-17T09:00:00.000000Z"},
                {"kind", "resume"},
                {"prev", first["chain"]},
                {"seq", 1},
                {"namespace", "b"}};
  second["chain"] = chain_of(second);
  ledger_of({first, second});
  EXPECT_FALSE(store().write("n.md", "x").contains("namespace"));
}

TEST_F(NamespaceRows, WitnessedNamesFromPinsAndReceiptFileNames) {
  auto pins = scratch_.path() / "pins", receipts = scratch_.path() / "receipts";
  std::filesystem::create_directories(pins);
  std::filesystem::create_directories(receipts);
  write_text(pins / "pin-1.json", R"({"namespace":"ops"})");
  write_text(pins / "pin-2.json", R"({"namespace":"Bad"})");
  write_text(pins / "other.json", R"({"namespace":"nope"})");
  write_text(receipts / "ops.12.json", "{}");
  write_text(receipts / "dev.0123.json", "{}");
  write_text(receipts / "Dev.1.json", "{}");
  write_text(receipts / "qa.1.json", "{}");
  auto named = witnessed_namespaces(pins, receipts);
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named["ops"].size(), 2u);
  EXPECT_EQ(named["qa"].size(), 1u);
}

}  // namespace
}  // namespace seal::testing
