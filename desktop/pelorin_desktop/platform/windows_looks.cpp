#include "desktop/pelorin_desktop/platform/windows_looks.h"

#include <algorithm>
#include <limits>

#include "seal/platform/link_safety.h"

namespace desktop {

ReparseStep reparse_step(std::uint32_t attributes, std::optional<std::uint32_t> tag) {
  if ((attributes & seal::REPARSE_POINT) == 0) return ReparseStep::keep;
  // A tag that cannot be read cannot be shown harmless.
  if (!tag) return ReparseStep::refuse_as_link;
  const bool redirecting =
      std::find(seal::REDIRECTING_TAGS.begin(), seal::REDIRECTING_TAGS.end(), *tag) != seal::REDIRECTING_TAGS.end();
  return redirecting ? ReparseStep::refuse_as_link : ReparseStep::open_again_following;
}

EntryLook::Kind windows_kind(std::uint32_t attributes, std::optional<std::uint32_t> tag, bool on_disk) {
  if (!on_disk) return EntryLook::Kind::other;
  if (reparse_step(attributes, tag) == ReparseStep::refuse_as_link) return EntryLook::Kind::link;
  return (attributes & FOLDER_ATTRIBUTE) != 0 ? EntryLook::Kind::folder : EntryLook::Kind::plain;
}

std::int64_t windows_time_ns(std::int64_t steps) {
  // 1601-01-01 to 1970-01-01: 134,774 days.
  constexpr std::int64_t STEPS_BEFORE_1970 = 116444736000000000;
  constexpr std::int64_t LOWEST = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t HIGHEST = std::numeric_limits<std::int64_t>::max();
  // A time never set (0) lies centuries before what the count can hold: held at its ends.
  const std::int64_t since = steps - STEPS_BEFORE_1970;
  if (since < LOWEST / 100) return LOWEST;
  if (since > HIGHEST / 100) return HIGHEST;
  return since * 100;
}

}  // namespace desktop
