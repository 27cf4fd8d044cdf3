#pragma once
// The judgement of a pin, an older receipt or a query: accepted, or refused with one
// sentence and the field at fault. A refusal may be of a further kind that a witness
// service answers with its own status, though it adds no field of its own.
#include <optional>
#include <string>
#include <string_view>

namespace witness {

inline constexpr std::string_view ACCEPTED = "ACCEPTED";
inline constexpr std::string_view REFUSED = "REFUSED";

enum class VerdictKind {
  plain,        // an acceptance, or a refusal of what was sent
  no_room,      // a sound pin turned away only because free space ran short
  unavailable,  // a sound pin turned away because the storage is not safe to use now
  plan,         // a namespace that has reached a limit of its plan
};

struct Verdict {
  std::string status;                // ACCEPTED or REFUSED
  std::string reason;                // one sentence
  std::optional<std::string> field;  // the field at fault; none when accepted
  VerdictKind kind = VerdictKind::plain;

  bool accepted() const { return status == ACCEPTED; }
  // The field, a colon, a blank and the reason; the reason alone without a field.
  std::string text() const { return field ? *field + ": " + reason : reason; }

  static Verdict accept(std::string reason) { return Verdict{std::string(ACCEPTED), std::move(reason), {}, {}}; }
  static Verdict refuse(std::string field, std::string reason, VerdictKind kind = VerdictKind::plain) {
    return Verdict{std::string(REFUSED), std::move(reason), std::move(field), kind};
  }

  bool operator==(const Verdict&) const = default;
};

}  // namespace witness
