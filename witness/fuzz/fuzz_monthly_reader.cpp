// The monthly statement's strict reader and check on arbitrary bytes: nothing may crash or
// throw out of check, and a statement the reader takes has numbers that can be checked and
// words that can be made again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "witness/lib/folds/monthly.h"
#include "witness/lib/keys/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace witness::monthly;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  static const witness::Bytes key = witness::public_bytes(witness::Bytes(32, 0x57));
  (void)check(raw, witness::ByteView(key), std::nullopt, std::nullopt);
  witness::Json statement;
  try {
    statement = read(raw);
  } catch (const MonthlyError&) {
    return 0;
  }
  (void)numbers_problem(statement);
  (void)render(statement);
  return 0;
}
