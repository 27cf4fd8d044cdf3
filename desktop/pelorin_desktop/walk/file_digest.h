#pragma once
// SHA-256 for the desktop's own digests of files outside the store (agent tools' files, their
// backups, program folders), in one place so no other folder reaches the seal library's hash.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace desktop {

// Lower-case hex SHA-256 of the bytes.
std::string sha256_text(std::string_view bytes);

// The same fed in pieces, for files read in blocks.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The lower-case hex digest of everything fed since the start or the last finish.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace desktop
