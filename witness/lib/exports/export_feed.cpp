// The checkpoint feed of an export: the tree is worked out again from the export's own
// rows, and every adoption, checkpoint and cosignature is checked against it.
#include <openssl/evp.h>

#include <algorithm>

#include "witness/lib/contract/contract.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/exports/export_check.h"
#include "witness/lib/keys/keys.h"

namespace witness::exports {

namespace detail {

namespace {

// Works out a Merkle tree from an export's own rows and holds the claims of feed.json against it.
// check_feed replays the leaves list, turning each named row into canonical JSON for RootsBySize,
// which keeps a root for every tree size. Adoptions, checkpoints and cosignatures follow in that
// order, because a checkpoint's text can take in an accepted adoption line and a cosignature is
// checked over the text of a checkpoint that passed. A bad entry in those three lists is reported
// and passed over, while a bad leaf ends the check, since the later roots depend on it.
Bytes sha256(std::initializer_list<ByteView> parts) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Bytes out(32);
  unsigned int len = 0;
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  for (ByteView p : parts) ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &len) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok || len != 32) throw std::runtime_error("SHA-256 is not available from OpenSSL");
  return out;
}

// Different first bytes keep the hash input of a leaf apart from that of an inner node, so row
// data cannot be passed off as a pair of child hashes.
const std::uint8_t kLeafPrefix[1] = {0x00};
const std::uint8_t kNodePrefix[1] = {0x01};

// The order of the children matters: swapping left and right gives another hash and so another
// root.
Bytes node(ByteView left, ByteView right) { return sha256({ByteView(kNodePrefix), left, right}); }

// Exactly these keys.
bool has_exactly(const Json& obj, std::initializer_list<std::string_view> keys) {
  // Equal size plus the presence of each listed key rules out extra members, provided the caller
  // lists no key twice.
  if (!obj.is_object() || obj.as_object().size() != keys.size()) return false;
  for (std::string_view k : keys) {
    if (!obj.contains(k)) return false;
  }
  return true;
}

// A feed_whole number from 0 (no boolean, no fraction).
std::optional<std::uint64_t> feed_whole(const Json* value) {
  // A missing member, a number that does not fit int64 and a negative one all come back as
  // nullopt, so callers need one test for them.
  if (value == nullptr || !value->is_integer()) return std::nullopt;
  auto v = value->as_int64();
  if (!v || *v < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

bool is_time_form(const Json* value) {
  if (value == nullptr || !value->is_string()) return false;
  const std::string& t = value->as_string();
  static constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:ddZ";
  // The equal length checked here keeps both indexes in range below. In the pattern d stands for a
  // digit, and the other characters, T and Z included, must match as they are.
  if (t.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    bool ok = pattern[i] == 'd' ? (t[i] >= '0' && t[i] <= '9') : t[i] == pattern[i];
    if (!ok) return false;
  }
  return true;
}

// 128 hex digits make 64 bytes, the length of an Ed25519 signature. A true result also lets the
// caller dereference from_lower_hex on the same text.
bool is_lower_hex_128(const Json* value) {
  return value != nullptr && value->is_string() && value->as_string().size() == 128 &&
         from_lower_hex(value->as_string()).has_value();
}

// The comparison is on base64 text, not on decoded bytes, so only the spelling note::b64 produces
// is accepted. The checkpoint map relies on this when it uses the root text as part of its key.
bool root_is(const Json* value, const Bytes& root) {
  return value != nullptr && value->is_string() && value->as_string() == note::b64(root);
}

// An adoption's signature covers the object without its own sig member. The work is done on a
// copy, so the loaded feed stays as it was read.
Json without_sig(const Json& obj) {
  JsonObject copy = obj.as_object();
  copy.erase("sig");
  return Json(std::move(copy));
}

}  // namespace

// The hash of no input is the root of the empty tree. Placing it first makes the index in roots_
// equal the tree size, so an adoption at size 0 has a root to be compared with.
RootsBySize::RootsBySize() { roots_.push_back(sha256({})); }

// The stack holds the roots of complete subtrees, the tallest at the bottom, with no two of the
// same height. A new leaf merges with equal heights as a binary counter carries: after three
// leaves the heights are 1 and 0, and the fourth leaf merges with the 0, then with the 1, leaving
// a single entry of height 2.
void RootsBySize::add_leaf(ByteView leaf_data) {
  Bytes hash = sha256({ByteView(kLeafPrefix), leaf_data});
  int height = 0;
  while (!stack_.empty() && stack_.back().first == height) {
    // The entry on the stack covers older leaves, so it goes on the left.
    hash = node(stack_.back().second, hash);
    stack_.pop_back();
    ++height;
  }
  stack_.emplace_back(height, std::move(hash));
  // The root: the stack folded from its newest entry back, each older entry on the left.
  Bytes root = stack_.back().second;
  // The fold works on a copy and leaves the stack alone, because later leaves still need the
  // separate subtrees. With heights 1 and 0 the root is node(first pair, third leaf).
  for (auto it = stack_.rbegin() + 1; it != stack_.rend(); ++it) root = node(it->second, root);
  roots_.push_back(std::move(root));
}

void check_feed(const ExportFiles& files, const std::map<std::string, Json>& logs,
                const std::optional<Bytes>& witness_key, const CheckOptions& options, Problems& problems) {
  // 1, 2. Present and loaded.
  if (!files.contains("feed.json")) {
    // Without a feed the check ends here. That counts as a problem only if the options demand a
    // feed or name cosigners; otherwise the export passes this stage with nothing reported.
    if (options.require_feed) {
      problems.add(
          "feed.json: field feed: is missing, so nothing the witness signed covers the rows after the latest fold, "
          "and their times could have been moved");
    } else if (options.cosigners) {
      problems.add("feed.json: field feed: is missing, so no cosignature can be checked");
    }
    return;
  }
  std::optional<Json> loaded = load_file(files, "feed.json", &problems);
  if (!loaded) return;
  const Json& feed = *loaded;

  // 3, 4. Shape and origin.
  if (!has_exactly(feed, {"adoptions", "checkpoints", "cosignatures", "leaves", "origin", "vkey"}) ||
      !feed.find("adoptions")->is_array() || !feed.find("checkpoints")->is_array() ||
      !feed.find("cosignatures")->is_array() || !feed.find("leaves")->is_array()) {
    problems.add(
        "feed.json: field feed: must be an object of exactly adoptions, checkpoints, cosignatures, leaves, origin, "
        "vkey, four of them lists");
    return;
  }
  const Json& origin = *feed.find("origin");
  // A wrong origin is reported but does not end the check, since the steps below use the fixed
  // note::ORIGIN and not the value in the file.
  if (!origin.is_string() || origin.as_string() != note::ORIGIN) {
    problems.add("feed.json: field origin: is not " + std::string(note::ORIGIN));
  }

  // 5, 6. The witness's note key.
  if (!witness_key) return;
  const Json& vkey = *feed.find("vkey");
  if (!vkey.is_string() || vkey.as_string() != note::vkey(note::ORIGIN, *witness_key)) {
    problems.add("feed.json: field vkey: is not the verifier key of the witness_statement's key");
  }
  const Bytes note_key_id = note::key_id(note::ORIGIN, note::ED25519, *witness_key);

  // 7. Leaves, and the roots at every size.
  RootsBySize roots;
  // The highest seq already used as a leaf, by namespace. Namespaces may interleave in the list,
  // but within each one the rows must run 1, 2, 3 with no gap or repeat.
  std::map<std::string, std::int64_t> taken;
  std::size_t i = 0;
  for (const Json& leaf : feed.find("leaves")->as_array()) {
    const std::string at = "feed.json: leaf " + std::to_string(i++) + ": field leaves: ";
    if (!leaf.is_array() || leaf.as_array().size() != 2 || !leaf.as_array()[0].is_string() ||
        !leaf.as_array()[1].is_integer()) {
      problems.add(at + "is not [namespace, seq]");
      return;
    }
    const Json& ns = leaf.as_array()[0];
    const Json& seq = leaf.as_array()[1];
    auto log = logs.find(ns.as_string());
    // An unseen namespace starts at 0, so its first leaf must be row 1. After rows 1 and 2 the
    // only accepted seq is 3, which is read from index 2 of the namespace's rows.
    std::int64_t want = taken[ns.as_string()] + 1;
    std::optional<std::int64_t> got = seq.as_int64();
    if (log == logs.end() || !log->second.is_array() || !got || *got != want ||
        static_cast<std::size_t>(want) > log->second.as_array().size()) {
      problems.add(at + "row " + short_form(&seq) + " of " + short_form(&ns) +
                   " is not the next row of that namespace the export holds");
      return;
    }
    std::string data;
    try {
      data = dumps(log->second.as_array()[static_cast<std::size_t>(want - 1)]);
    } catch (const Refused&) {
      problems.add(at + "row " + std::to_string(want) + " of " + ns.as_string() +
                   " cannot be written as canonical JSON");
      return;
    }
    taken[ns.as_string()] = want;
    roots.add_leaf(as_bytes(data));
  }
  const std::uint64_t leaf_count = roots.size();

  // 8. Adoptions.
  std::vector<std::pair<std::uint64_t, std::string>> adoption_lines;
  // Moved only by an adoption that passes every test, so a rejected one does not raise the limit
  // for the next. Two adoptions may share a size, and size 0 is allowed.
  std::uint64_t floor = 0;
  i = 0;
  for (const Json& a : feed.find("adoptions")->as_array()) {
    const std::string at = "feed.json: adoption " + std::to_string(i++) + ": field ";
    if (!has_exactly(a, {"at", "by", "kind", "root", "sig", "tree_size"}) || !a.find("kind")->is_string() ||
        a.find("kind")->as_string() != "adoption") {
      problems.add(at + "adoptions: is not {at, by, kind: adoption, root, sig, tree_size}");
      continue;
    }
    std::optional<std::uint64_t> size = feed_whole(a.find("tree_size"));
    if (!size || *size < floor || *size > leaf_count) {
      problems.add(at + "tree_size: is not inside the tree and at or past the adoption before it");
      continue;
    }
    const Bytes& root = roots.at(*size);
    if (!root_is(a.find("root"), root)) {
      problems.add(at + "root: is not the root of the export's rows at tree size " + std::to_string(*size));
      continue;
    }
    if (!is_time_form(a.find("at"))) {
      problems.add(at + "at: is not a UTC time to the second");
      continue;
    }
    std::string line;
    // adoption_line also acts as the test of the by text: what it refuses is reported under by.
    // The finished line is kept because checkpoints further on sign over it.
    try {
      const Json& by = *a.find("by");
      if (!by.is_string()) throw note::NoteError("adoption", "cannot be written as an adoption line");
      line = note::adoption_line(*size, root, a.find("at")->as_string(), by.as_string());
    } catch (const note::NoteError&) {
      problems.add(at + "by: does not name who adopted in 1 to 200 printable characters");
      continue;
    }
    bool good_sig = false;
    if (is_lower_hex_128(a.find("sig"))) {
      try {
        good_sig = verify(*witness_key, dumps(without_sig(a)), *from_lower_hex(a.find("sig")->as_string()));
      } catch (const Refused&) {
      }
    }
    if (!good_sig) {
      problems.add(at + "sig: does not verify under the witness key");
      continue;
    }
    floor = *size;
    adoption_lines.emplace_back(*size, std::move(line));
  }

  // 9. Checkpoints: (size, root text) -> the checkpoint's text.
  std::map<std::pair<std::uint64_t, std::string>, std::string> signed_checkpoints;
  // Checkpoint sizes must strictly rise, and starting from 0 rules out a checkpoint of the empty
  // tree.
  std::uint64_t last_size = 0;
  i = 0;
  for (const Json& c : feed.find("checkpoints")->as_array()) {
    const std::string at = "feed.json: checkpoint " + std::to_string(i++) + ": field ";
    std::optional<std::uint64_t> size =
        has_exactly(c, {"root", "sig", "tree_size"}) ? feed_whole(c.find("tree_size")) : std::nullopt;
    if (!size) {
      problems.add(at + "checkpoints: is not {root, sig, tree_size}");
      continue;
    }
    if (*size <= last_size || *size > leaf_count) {
      problems.add(at + "tree_size: is not past the checkpoint before it and inside the tree");
      continue;
    }
    // Moved before the root and signature are tested, unlike floor above, so a checkpoint that
    // fails those still sets the lower limit for the next one.
    last_size = *size;
    const Bytes& root = roots.at(*size);
    if (!root_is(c.find("root"), root)) {
      problems.add(at + "root: is not the root of the export's rows at tree size " + std::to_string(*size));
      continue;
    }
    std::optional<std::string_view> extension;
    // The lines are in rising order of size, so the last match is the latest adoption strictly
    // below this checkpoint. With adoptions at 0 and 5, a checkpoint at 5 carries the line from 0
    // and one at 6 the line from 5. The view points into adoption_lines, which must not change
    // while it is in use.
    for (const auto& [adopted_size, line] : adoption_lines) {
      if (adopted_size < *size) extension = line;
    }
    std::string text = note::checkpoint_text(note::ORIGIN, *size, root, extension);
    bool good_sig = false;
    const Json& sig = *c.find("sig");
    if (sig.is_string()) {
      try {
        Bytes raw = note::unb64(sig.as_string(), "sig");
        // The decoded value is the key ID followed by the signature. The length test has to come
        // first, as both the comparison and the subspan assume that many bytes.
        good_sig = raw.size() > note::KEY_ID_LEN && std::equal(note_key_id.begin(), note_key_id.end(), raw.begin()) &&
                   verify(*witness_key, text, ByteView(raw).subspan(note::KEY_ID_LEN));
      } catch (const note::NoteError&) {
      }
    }
    if (!good_sig) {
      problems.add(at + "sig: does not verify under the witness key");
      continue;
    }
    // Only checkpoints that passed everything are stored, so a cosignature over a rejected one is
    // later reported as being for no checkpoint.
    signed_checkpoints[{*size, c.find("root")->as_string()}] = std::move(text);
  }

  // 10, 11. Cosignatures.
  i = 0;
  for (const Json& c : feed.find("cosignatures")->as_array()) {
    const std::string at = "feed.json: cosignature " + std::to_string(i++) + ": field ";
    std::optional<std::uint64_t> size = has_exactly(c, {"name", "root", "sig", "tree_size", "vkey"}) &&
                                                c.find("name")->is_string() && c.find("vkey")->is_string()
                                            ? feed_whole(c.find("tree_size"))
                                            : std::nullopt;
    if (!size) {
      problems.add(at + "cosignatures: is not {name, root, sig, tree_size, vkey}");
      continue;
    }
    Bytes sig;
    try {
      const Json& s = *c.find("sig");
      if (!s.is_string()) throw note::NoteError("sig", "is not base64");
      sig = note::unb64(s.as_string(), "sig");
    } catch (const note::NoteError&) {
      problems.add(at + "sig: is not base64");
      continue;
    }
    const Json& root = *c.find("root");
    auto checkpoint = root.is_string() ? signed_checkpoints.find({*size, root.as_string()}) : signed_checkpoints.end();
    if (checkpoint == signed_checkpoints.end()) {
      problems.add(at + "cosignatures: is for no checkpoint the export holds");
      continue;
    }
    const std::string& name = c.find("name")->as_string();
    note::Verifier own;
    try {
      own = note::parse_vkey(c.find("vkey")->as_string(), "vkey");
    } catch (const note::NoteError& e) {
      problems.add(at + "vkey: " + e.reason());
      continue;
    }
    // The name and the key ID in front of the signature must both belong to the key the entry
    // brings along. The length is tested before the first bytes are compared.
    if (own.name != name || sig.size() < note::KEY_ID_LEN || !std::equal(own.id.begin(), own.id.end(), sig.begin())) {
      problems.add(at + "vkey: is not the key of this cosignature's name and key ID");
      continue;
    }
    std::string line;
    try {
      line = note::signature_line(name, sig);
      // The result is not used; the call is here for its refusal, so that an unreadable line is
      // reported as such before any signature is verified.
      note::parse_signature_line(line, "cosignature");
    } catch (const note::NoteError&) {
      problems.add(at + "cosignatures: cannot be read as a signature line");
      continue;
    }
    try {
      note::verify_cosignature(line, checkpoint->second, {own});
    } catch (const note::NoteError& e) {
      problems.add(at + (e.field() == "vkey" ? "vkey: " : "sig: ") + e.reason());
      continue;
    }
    // The check above shows only that the entry agrees with its own vkey. This second pass uses
    // the caller's list of cosigners: an error on field cosigner is counted in unlisted and is not
    // a problem, while other errors are reported.
    if (options.cosigners) {
      try {
        note::verify_cosignature(line, checkpoint->second, *options.cosigners);
      } catch (const note::NoteError& e) {
        if (e.field() == "cosigner") {
          ++problems.unlisted;
        } else {
          problems.add(at + "sig: " + e.reason());
        }
      }
    }
  }
}

}  // namespace detail

}  // namespace witness::exports
