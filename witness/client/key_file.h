#pragma once
// The key file: one line of canonical JSON {"id", "seed", "v"} holding an Ed25519 key's
// seed, the system's one secret. It is made only where nothing is, owner-only from the
// moment it exists (mode 600 on POSIX, an owner-only access list on Windows), never written
// through a link, and refused at load when anyone else could read or swap it.
// Also the record of folds a service key signed, kept beside its key file.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "witness/lib/keys/keys.h"

namespace witness::client::key_file {

inline constexpr std::size_t MAX_BYTES = 1024;
inline constexpr const char* SIGNED_SUFFIX = ".signed";

// The key file cannot be made or used. Fields: path, mode, acl, key, v, id, seed. The
// reason never holds any of the key's secret.
class KeyFileError : public std::runtime_error {
 public:
  KeyFileError(std::string field, const std::string& reason) : std::runtime_error(reason), field_(std::move(field)) {}
  const std::string& field() const { return field_; }
  std::string reason() const { return what(); }

 private:
  std::string field_;
};

struct Key {
  witness::PrivateKey key;
  std::string did;
};

struct LoadedOrMade {
  witness::PrivateKey key;
  std::string did;
  bool made = false;
};

struct Minted {
  witness::PrivateKey key;
  std::filesystem::path path;
};

Key create(const std::filesystem::path& path);
Key load(const std::filesystem::path& path, const std::optional<std::filesystem::path>& data_folder = std::nullopt);
LoadedOrMade load_or_create(const std::filesystem::path& path,
                            const std::optional<std::filesystem::path>& data_folder = std::nullopt);
Minted mint(const std::filesystem::path& folder);

std::filesystem::path signed_path(const std::filesystem::path& key_path);

struct SignedFold {
  std::string day;
  std::string chain;
  bool operator==(const SignedFold&) const = default;
};
struct SignedRecord {
  std::vector<SignedFold> entries;  // oldest first
  std::size_t unreadable = 0;
};

// The folds this did:key signed; the system's error (FileError) when the record exists but
// cannot be read.
SignedRecord read_signed(const std::filesystem::path& key_path, const std::string& did);
// Adds the fold unless it is already the newest entry for this did:key.
void note_signed(const std::filesystem::path& key_path, const std::string& did, const std::string& day,
                 const std::string& chain);

// Whether the path lies inside the folder (or is it), links resolved on both.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace witness::client::key_file
