#pragma once
// A running SHA-256: bytes are added as they are read or written, and the digest so far
// can be asked for at any time without ending the run.
#include <memory>
#include <string>
#include <string_view>

#include "witness/lib/core/bytes.h"

namespace witness {

class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::string_view bytes);
  // The lower-case hex digest of everything added so far.
  std::string hexdigest() const;

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

}  // namespace witness
