#pragma once
// A good export folder to spoil one way at a time: the folder export_vectors.py made apart
// from the library, held in memory, with the few writes a spoiled copy needs to stay
// consistent everywhere but in its one fault (folds chained and signed again, the index's
// latest fold following them, the page written again by the library's page writer).
#include <string>

#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/exports/export_check.h"
#include "witness/lib/exports/export_page.h"
#include "witness/lib/folds/folds.h"
#include "witness/lib/keys/keys.h"
#include "witness/tests/test_hex.h"

namespace witness::exports::testing {

inline constexpr const char* WITNESS_SEED = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr const char* COSIGNER_SEED = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
inline constexpr const char* VECTOR_KEY_ID = "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9";

inline std::string vectors_folder() { return std::string(WITNESS_TEST_SOURCE_DIR) + "/export_vectors"; }

inline PrivateKey witness_key() { return private_from_bytes(witness::testing::hex(WITNESS_SEED)); }

class Fixture {
 public:
  Fixture() : files(read_folder(vectors_folder())) {}

  Json get(const std::string& name) const { return read_json(files.at(name).bytes); }
  void put(const std::string& name, const Json& value) { files[name] = FileEntry{FileEntry::Kind::file, dumps(value)}; }

  // The folds chained and signed again from the first, and the index's latest fold set to
  // the last of them (removed when there is none).
  void reseal_folds(JsonArray folds) {
    std::string prev(ZERO_PREV);
    PrivateKey key = witness_key();
    for (Json& fold : folds) {
      fold.as_object().erase("chain");
      fold.as_object().erase("sig");
      fold["prev"] = prev;
      std::string chain = folds::fold_chain(fold);
      fold["chain"] = chain;
      fold["sig"] = b64u_encode(sign(key, std::string(folds::FOLD_DOMAIN) + dumps(fold)));
      prev = chain;
    }
    Json index = get("index.json");
    if (folds.empty()) {
      index.as_object().erase("latest_fold");
    } else {
      index["latest_fold"] = folds.back();
    }
    put("index.json", index);
    put("folds.json", Json(std::move(folds)));
    repage();
  }

  // The page written again from the index and the namespace files as they now stand.
  void repage() {
    NamespaceRows logs;
    for (const auto& [name, entry] : files) {
      if (name.starts_with("pins/") && name.ends_with(".json")) {
        logs[name.substr(5, name.size() - 10)] = get(name).as_array();
      }
    }
    files["index.html"] = FileEntry{FileEntry::Kind::file, *render_page(get("index.json"), logs)};
  }

  ExportFiles files;
};

}  // namespace witness::exports::testing
