#pragma once
// The memory module's refusal: a fact, a name or an index it will not take, with one plain
// sentence. Whoever raises it has written nothing.
#include <string>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::memory {

class Refused : public Error {
 public:
  explicit Refused(const std::string& sentence) : Error(ErrorKind::refused, sentence) {}
};

}  // namespace desktop::memory
