/*
 * Holds the outcome of a decision as a value that accept and refuse build, accepted tests and text
 * turns into words, such as "n: too low" for a field n.
 */
#pragma once
// Stand-in, removed at the merge with the branch that writes verdicts.
#include <optional>
#include <string>
#include <string_view>

namespace witness {

inline constexpr std::string_view ACCEPTED = "ACCEPTED";
inline constexpr std::string_view REFUSED = "REFUSED";

enum class VerdictKind { plain, no_room, unavailable, plan };

struct Verdict {
  std::string status;
  std::string reason;
  std::optional<std::string> field;
  VerdictKind kind = VerdictKind::plain;

  bool accepted() const { return status == ACCEPTED; }
  std::string text() const { return field ? *field + ": " + reason : reason; }
  // The last empty braces give the enum's zero value, which is plain.
  static Verdict accept(std::string reason) { return Verdict{std::string(ACCEPTED), std::move(reason), {}, {}}; }
  static Verdict refuse(std::string field, std::string reason, VerdictKind kind = VerdictKind::plain) {
    return Verdict{std::string(REFUSED), std::move(reason), std::move(field), kind};
  }
  // Compares the four members, kind included.
  bool operator==(const Verdict&) const = default;
};

}  // namespace witness
