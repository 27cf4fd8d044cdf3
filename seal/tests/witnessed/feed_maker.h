#pragma once
// The checkpoint feed of a witness export: the log's leaves, checkpoints the witness signed
// with its note key and cosignatures. Notes and cosignatures are signed with OpenSSL in the
// test (the witness library does not make them yet); the roots come from the deliberately
// naive tree, not from the seal's.
#include <string>
#include <vector>

#include "../naive_tree.h"
#include "../note_signer.h"
#include "seal/contract/note_key.h"
#include "seal/evidence/cosigned_export.h"
#include "witness_maker.h"

namespace seal::testing {

class FeedMaker {
 public:
  FeedMaker(const ExportMaker& rows, unsigned char witness_seed) : rows_(rows), log_(ORIGIN, ED25519, witness_seed) {}

  void leaf(const std::string& ns, std::int64_t seq) { leaves_.emplace_back(ns, seq); }
  // The raw root of the first size leaves.
  std::string root(std::size_t size) const {
    std::vector<naive::Bytes> hashes;
    for (std::size_t i = 0; i < size && i < leaves_.size(); ++i)
      hashes.push_back(naive::leaf(rows_.stored(leaves_[i].first, leaves_[i].second)));
    return naive::mth(hashes);
  }
  static std::string text(std::uint64_t size, const std::string& root) {
    return std::string(ORIGIN) + "\n" + std::to_string(size) + "\n" + b64(root) + "\n";
  }
  // A checkpoint the witness signs; the root defaults to the log's own.
  void checkpoint(std::uint64_t size, std::optional<std::string> root = std::nullopt) {
    const std::string r = root ? *root : this->root(size);
    checkpoints_.push_back(witness::Json(witness::JsonObject{{"root", b64(r)},
                                                             {"sig", b64(log_.id() + log_.sign(text(size, r)))},
                                                             {"tree_size", static_cast<std::int64_t>(size)}}));
  }
  void cosign(const NoteSigner& by, const std::string& name, std::uint64_t size, std::uint64_t time,
              std::optional<std::string> root = std::nullopt) {
    const std::string r = root ? *root : this->root(size);
    cosignatures_.push_back(witness::Json(witness::JsonObject{{"name", name},
                                                              {"root", b64(r)},
                                                              {"sig", b64(by.cosignature_bytes(time, text(size, r)))},
                                                              {"tree_size", static_cast<std::int64_t>(size)},
                                                              {"vkey", by.verifier().text}}));
  }
  void write(const std::filesystem::path& folder) const {
    witness::JsonArray leaves;
    for (const auto& [ns, seq] : leaves_) leaves.push_back(witness::Json(witness::JsonArray{ns, seq}));
    write_text(folder / "feed.json",
               wc::canonical(witness::Json(witness::JsonObject{{"adoptions", witness::Json(witness::JsonArray{})},
                                                               {"checkpoints", witness::Json(checkpoints_)},
                                                               {"cosignatures", witness::Json(cosignatures_)},
                                                               {"leaves", witness::Json(leaves)},
                                                               {"origin", ORIGIN},
                                                               {"vkey", log_.verifier().text}})));
  }

 private:
  const ExportMaker& rows_;
  NoteSigner log_;
  std::vector<std::pair<std::string, std::int64_t>> leaves_;
  witness::JsonArray checkpoints_, cosignatures_;
};

}  // namespace seal::testing
