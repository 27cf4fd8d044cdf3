#include "witness/client/key_file.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "witness/client/canonical.h"
#include "witness/client/files.h"
#include "witness/client/platform_files.h"
#include "witness/client/strict_json.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/keys/did_key.h"

namespace witness::client::key_file {

namespace fs = std::filesystem;

namespace {

const char* SOMETHING_THERE = "something is already at this path; a key file is never replaced";

// Holds a copy of secret bytes and wipes it when done.
struct Secret {
  std::string bytes;
  ~Secret() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// Only a plain "nothing there" counts as nothing; a path that cannot even be looked at
// is something, and the open that follows says why it cannot be used.
void key_line(const witness::PrivateKey& key, Secret& line) {
  witness::Bytes seed = witness::private_bytes(key);
  Secret seed_text;
  seed_text.bytes = witness::b64u_encode(seed);
  OPENSSL_cleanse(seed.data(), seed.size());
  std::string did = witness::did_from_public(witness::public_bytes(key));
  nlohmann::json obj = {{"id", did}, {"seed", seed_text.bytes}, {"v", 1}};
  line.bytes = canonical(obj) + "\n";
  // The JSON object's own copy of the seed text.
  auto& held = obj["seed"].get_ref<std::string&>();
  OPENSSL_cleanse(held.data(), held.size());
}

// Thrown by the exclusive owner-only create when something is at the path.
struct AlreadyThere {};

// Makes the key file with these bytes, owner-only from the moment it exists.
void write_owner_only(const fs::path& path, const std::string& bytes) {
  try {
    platform::write_owner_only(path, bytes);
  } catch (const platform::AlreadyThere&) {
    throw AlreadyThere{};
  } catch (const platform::SystemFault& e) {
    if (e.part() == platform::SystemFault::Part::access_list)
      throw KeyFileError(
          "acl",
          std::string("the key file could not be made readable by you alone, so no key was written: ") + e.what());
    throw KeyFileError("path", std::string("the key file cannot be created: ") + e.what());
  }
}

// Writes a new key at the path; AlreadyThere when another process was first.
Key write_new_key(const fs::path& path) {
  witness::PrivateKey key = witness::generate();
  Secret line;
  key_line(key, line);
  write_owner_only(path, line.bytes);
  return {key, witness::did_from_public(witness::public_bytes(key))};
}

// The reading half of a load: everything after the "is anything there" question.
Key read_existing(const fs::path& path) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    throw KeyFileError("path", "the key file is a link; it must be a plain file");
  }
  Secret raw;
  platform::PrivateRead read;
  try {
    read = platform::read_private(path, MAX_BYTES + 1, raw.bytes);
  } catch (const platform::SystemFault& e) {
    if (e.part() == platform::SystemFault::Part::access_list)
      throw KeyFileError("acl", std::string("the key file's access list cannot be read: ") + e.what());
    if (e.number() == ELOOP) throw KeyFileError("path", "the key file is a link; it must be a plain file");
    throw KeyFileError("path", std::string("the key file cannot be opened: ") + e.what());
  }
  if (read.found == platform::PrivateRead::Found::not_regular)
    throw KeyFileError("path", "the key file is not a regular file");
  if (read.found == platform::PrivateRead::Found::open_to_others) {
    if (read.others.empty())
      throw KeyFileError("mode", "the key file is readable or writable by group or other; it must be mode 600");
    throw KeyFileError(
        "acl", "the key file is not yours alone: " + read.others + "; make a new key or put back your saved copy");
  }
  if (raw.bytes.size() > MAX_BYTES) throw KeyFileError("key", "the key file is too large");

  // The strict reader: a key given twice, which two readers could take two ways, makes the
  // file as unreadable as broken JSON.
  nlohmann::json doc;
  try {
    doc = read_json(raw.bytes);
  } catch (const JsonRefused&) {
    throw KeyFileError("key", "the key file is not valid JSON");
  }
  struct Wipe {
    nlohmann::json& doc;
    ~Wipe() {
      if (doc.is_object()) {
        auto it = doc.find("seed");
        if (it != doc.end() && it->is_string()) {
          auto& s = it->get_ref<std::string&>();
          OPENSSL_cleanse(s.data(), s.size());
        }
      }
    }
  } wipe{doc};
  if (!doc.is_object()) throw KeyFileError("key", "the key file must hold a JSON object");
  for (const char* member : {"v", "id", "seed"}) {
    if (!doc.contains(member)) throw KeyFileError(member, "the field is missing from the key file");
  }
  if (doc.size() != 3) throw KeyFileError("key", "the key file holds an unknown field");
  const auto& v = doc["v"];
  if (!v.is_number_integer() || v.get<long long>() != 1) throw KeyFileError("v", "must be the integer 1");

  const auto& seed_text = doc["seed"];
  std::optional<witness::PrivateKey> key;
  if (seed_text.is_string()) {
    try {
      witness::Bytes seed = witness::b64u_decode(seed_text.get_ref<const std::string&>());
      if (seed.size() == witness::SEED_LEN) key = witness::private_from_bytes(seed);
      OPENSSL_cleanse(seed.data(), seed.size());
    } catch (const witness::Refused&) {
    }
  }
  if (!key) throw KeyFileError("seed", "must be base64url of exactly 32 bytes");
  std::string did = witness::did_from_public(witness::public_bytes(*key));
  const auto& id = doc["id"];
  if (!id.is_string() || id.get_ref<const std::string&>() != did) throw KeyFileError("id", "does not match the seed");
  return {*key, did};
}

void refuse_inside_data(const fs::path& path, const std::optional<fs::path>& data_folder) {
  if (data_folder && inside(path, *data_folder)) {
    throw KeyFileError("key", "the key file must not be inside the data folder, which is public");
  }
}

}  // namespace

bool inside(const fs::path& path, const fs::path& folder) {
  auto resolve = [](const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) r = fs::absolute(p, ec).lexically_normal();
    // A trailing separator would leave an empty last step.
    if (!r.empty() && !r.has_filename() && r != r.root_path()) r = r.parent_path();
    return r;
  };
  fs::path p = resolve(path);
  fs::path f = resolve(folder);
  if (p.root_name() != f.root_name()) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

Key create(const fs::path& path) {
  if (anything_at(path)) throw KeyFileError("path", SOMETHING_THERE);
  try {
    return write_new_key(path);
  } catch (const AlreadyThere&) {
    throw KeyFileError("path", SOMETHING_THERE);
  }
}

Key load(const fs::path& path, const std::optional<fs::path>& data_folder) {
  refuse_inside_data(path, data_folder);
  if (!anything_at(path)) {
    throw KeyFileError("path", "there is no key file at this path; the witness makes it on first start");
  }
  return read_existing(path);
}

LoadedOrMade load_or_create(const fs::path& path, const std::optional<fs::path>& data_folder) {
  refuse_inside_data(path, data_folder);
  if (!anything_at(path)) {
    try {
      Key made = write_new_key(path);
      return {made.key, made.did, true};
    } catch (const AlreadyThere&) {
      // Another process made it first: read theirs.
    }
  }
  Key loaded = read_existing(path);
  return {loaded.key, loaded.did, false};
}

Minted mint(const fs::path& folder) {
  witness::PrivateKey key = witness::generate();
  fs::path path = folder / (witness::key_id(witness::public_bytes(key)) + ".key");
  Secret line;
  key_line(key, line);
  try {
    write_owner_only(path, line.bytes);
  } catch (const AlreadyThere&) {
    throw KeyFileError("path", "the key file cannot be created: " + system_reason(EEXIST));
  } catch (const KeyFileError& e) {
    if (e.field() == "acl") throw;
    std::string reason = e.reason();
    const std::string lead = "the key file cannot be created: ";
    throw KeyFileError("path", reason.starts_with(lead) ? reason : lead + reason);
  }
  return {key, path};
}

fs::path signed_path(const fs::path& key_path) {
  fs::path p = key_path;
  p += SIGNED_SUFFIX;
  return p;
}

SignedRecord read_signed(const fs::path& key_path, const std::string& did) {
  SignedRecord record;
  fs::path path = signed_path(key_path);
  if (!anything_at(path)) return record;
  // Read whole (the record grows by a line a fold), but only as a plain file: a pipe put at
  // its name is never waited on.
  const std::string text = read_at_most(path, std::numeric_limits<std::size_t>::max());
  std::size_t from = 0;
  while (from <= text.size()) {
    auto nl = text.find('\n', from);
    std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    from = nl == std::string::npos ? text.size() + 1 : nl + 1;
    if (line.empty()) continue;
    nlohmann::json obj;
    try {
      obj = read_json(line);
    } catch (const JsonRefused&) {
      ++record.unreadable;
      continue;
    }
    bool counted = obj.is_object() && obj.size() == 3 && obj.contains("chain") && obj.contains("day") &&
                   obj.contains("id") && obj["chain"].is_string() && obj["day"].is_string() && obj["id"].is_string();
    if (counted) {
      try {
        counted = canonical(obj) == line;
      } catch (const std::exception&) {
        counted = false;
      }
    }
    if (!counted) {
      ++record.unreadable;
      continue;
    }
    if (obj["id"].get<std::string>() == did)
      record.entries.push_back({obj["day"].get<std::string>(), obj["chain"].get<std::string>()});
  }
  return record;
}

void note_signed(const fs::path& key_path, const std::string& did, const std::string& day, const std::string& chain) {
  const std::string lead = "the record of signed folds beside the key file cannot be written: ";
  SignedRecord record;
  try {
    record = read_signed(key_path, did);
  } catch (const FileError& e) {
    throw KeyFileError("key", lead + e.what());
  }
  if (!record.entries.empty() && record.entries.back() == SignedFold{day, chain}) return;
  fs::path path = signed_path(key_path);
  std::string line = canonical({{"chain", chain}, {"day", day}, {"id", did}}) + "\n";
  try {
    platform::append_line_synced(path, line);
  } catch (const platform::SystemFault& e) {
    throw KeyFileError("key", lead + e.what());
  }
}

}  // namespace witness::client::key_file
