#pragma once
// A three-row ledger in the store text form with its leaves and roots, worked out with
// python3's hashlib and json (sort_keys, no spaces, non-ASCII raw): leaf = SHA-256(0x00 ||
// row text without "chain"), node = SHA-256(0x01 || left || right).
#include <string>
#include <vector>

namespace seal::testing::vectors {

inline const std::vector<std::string> LINES = {
    R"({"chain":"74205ad2dd2e958af1b1860da62fe8cd","namespace":"store","namespace_by":"folder","path":"a.md","prev":"00000000000000000000000000000000","seq":0,"sha256":"7692c3ad3540bb803c020b3aee66cd8887123234ea0c6e7143c0add73ff431ed","size":3,"ts":"2026-10-17T09:00:00.000000Z"})",
    "{\"chain\":\"52849814f9689bdab52820b9b3602b63\",\"path\":\"b/"
    "c\u00e9.md\",\"prev\":\"74205ad2dd2e958af1b1860da62fe8cd\",\"seq\":1,\"sha256\":"
    "\"3fc4ccfe745870e2c0d99f71f30ff0656c8dedd41cc1d7d3d376b0dbe685e2f3\",\"size\":3,\"ts\":\"2026-10-17T09:00:01."
    "000000Z\"}",
    R"({"chain":"7aec511626fa36d44e8e2bb633da0d16","kind":"pause","prev":"52849814f9689bdab52820b9b3602b63","reason":"away","seq":2,"ts":"2026-10-17T09:00:02.000000Z"})",
};
inline const char* ROOT_1 = "023bf0f7db740fe51ff27877c68ccc271daef51f5f5cfa3436445ea24887d997";
inline const char* ROOT_2 = "a147a87aa7ac8fbb013bdaa88f1ebf9855369a24d820c35c63b3ad7c4bef224f";
inline const char* ROOT_3 = "dba0e920f0bb363584315982c62ea851f52a03a3b29eb2aa5deeaf9dee30b1b0";
// The three rows and the line "not json at all", whose leaf is its placeholder row's.
inline const char* ROOT_3_AND_BAD_LINE = "9578f951572eafb742974fbf6ae4f18e02a06d607c0a8a435e4adf173d777d76";

inline const char* LEAF_1 = "51fab418be89837d2661ed00cb04fca1d4e69199d70428dbf05d3bec1fe1f072";
inline const char* LEAF_2 = "af64a678b101756d8892db994260363db40fc340cce67e4567b4ab242857a413";

inline std::string lines(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += LINES[i] + "\n";
  return text;
}

}  // namespace seal::testing::vectors
