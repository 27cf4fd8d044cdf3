#pragma once
// The latest-version statement the makers publish: a small JSON object of the contract's kind,
// signed under a release key over its canonical bytes without sig. Only a statement signed by
// one of the release keys the build carries is read; every other is refused with what is wrong.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::update {

inline constexpr std::size_t MAX_STATEMENT_BYTES = 65536;

// The lowest version the built-in witness takes pins from, from a time on.
struct PinFloor {
  std::string from;  // UTC whole seconds
  std::string reason;
  std::string version;
};

struct Statement {
  std::string download;
  std::string key_id;
  std::string published_at;
  std::string version;
  std::optional<PinFloor> pin_floor;
};

// A statement refused; what() is the sentence naming what is wrong.
class StatementRefused : public Error {
 public:
  explicit StatementRefused(const std::string& sentence) : Error(ErrorKind::refused, sentence) {}
};

// The statement in raw, checked in order against the release keys (each a raw 32-byte Ed25519
// public key); StatementRefused at the first fault.
Statement read_statement(std::string_view raw, const std::vector<std::string>& keys);

// Whether text has the form YYYY-MM-DDTHH:MM:SSZ, each place a digit.
bool has_time_form(std::string_view text);

}  // namespace desktop::update
