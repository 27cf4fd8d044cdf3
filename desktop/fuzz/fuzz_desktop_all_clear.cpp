// Any bytes as jobs/all-clear.json: the reader gives a choice and never raises; the choice,
// written in the file's form, reads back as the same choice, and that form writes back byte
// for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/jobs/all_clear.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const desktop::allclear::Kept kept = desktop::allclear::parse(bytes);
  const std::string written = desktop::allclear::file_bytes(kept);
  if (written.empty() || written.back() != '\n') std::abort();
  const desktop::allclear::Kept again = desktop::allclear::parse(written);
  if (again != kept) std::abort();
  if (desktop::allclear::file_bytes(again) != written) std::abort();
  return 0;
}
