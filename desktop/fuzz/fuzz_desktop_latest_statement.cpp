// Any bytes as the latest-version statement: the reader refuses with a sentence of its own or
// gives a statement whose every field holds its rule, never anything else. The keys are one
// made-up key and no key at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/update_check/latest_statement.h"
#include "desktop/pelorin_desktop/update_check/version_number.h"

namespace {

void read_with(std::string_view bytes, const std::vector<std::string>& keys) {
  try {
    const desktop::update::Statement read = desktop::update::read_statement(bytes, keys);
    if (keys.empty() || !desktop::update::is_version(read.version) || !read.download.starts_with("https://") ||
        !desktop::update::has_time_form(read.published_at)) {
      std::abort();
    }
  } catch (const desktop::update::StatementRefused& e) {
    if (e.kind() != desktop::ErrorKind::refused || !std::string_view(e.what()).starts_with("the statement"))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_with(bytes, {});
  read_with(bytes, {std::string(32, '\x5a')});
  return 0;
}
