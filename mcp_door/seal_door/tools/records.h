#pragma once
// The result record of each tool, as the field table its output schema is made from, with the
// description texts the records share. Every record begins with the four refusal fields, so a
// refusal fits every tool's schema.
#include <string_view>
#include <vector>

#include "mcp_door/seal_door/protocol/record_schema.h"

namespace door {

// The shared description texts, sent in exactly these words wherever a field uses them.
inline constexpr std::string_view ROW_ID =
    "the ledger row number: the row's place in the store's one ledger, counting from 0";
inline constexpr std::string_view HEAD = "the tree head {size, root} over every row of the ledger, after this call";
inline constexpr std::string_view NOTE =
    "the note's path inside the store's notes folder, the namespace that was passed";
inline constexpr std::string_view VERDICT =
    "the store's verdict: OK, EMPTY, STALE_PIN, NO_OUTSIDE_COPY, or the check that failed; OK only when the store "
    "passes and agrees with a pin kept outside it that is no older than two pin cadences (14 days); NO_OUTSIDE_COPY "
    "when it passes, has rows, and no pin is kept outside it; a verdict that is not OK is a normal result, not an "
    "error";
inline constexpr std::string_view PINS_AGE =
    "the age in seconds of the newest pin kept outside the store, by this computer's clock; null when there is none. "
    "A pin inside the store is never counted";
inline constexpr std::string_view OUTSIDE_COPY =
    "true only when a readable pin kept outside the store folder was compared; false means nothing outside the store "
    "vouches for its rows";
inline constexpr std::string_view PINS_NOTE =
    "when the pins folder holds files that are not pins, so the engine's own read of that folder was left out of this "
    "call; the verdict still compared the pins in it";
inline constexpr std::string_view PROBLEMS =
    "each problem as {code, row, path, text}; row is the ledger row number the problem names, when it names one, and "
    "path the note it names, when it names one";
inline constexpr std::string_view PERSON_STEPS =
    "on a refusal for a note whose file a person must look at, what they can do, with the seal command lines for this "
    "store";
inline constexpr std::string_view RED_VERDICT =
    "on a refusal for a note that failed its own check, BROKEN: a person decides, and no write or correction is "
    "offered";
inline constexpr std::string_view FIELD =
    "on a refusal about the note, \"namespace\": the parameter at fault, the note's name";
inline constexpr std::string_view RED_LINE =
    "when the verdict is not OK, one plain line: what is wrong and whose step is next. It starts with \"This needs a "
    "person at this computer:\" unless record_correct with a reason clears it, or the store only waits for a pin "
    "(then it starts with \"Not a change to the record:\")";
inline constexpr std::string_view RED_STEPS =
    "when the verdict is not OK and a person decides, what they can do, with the seal command lines for this store";

// The four fields every record begins with.
std::vector<protocol::Field> refusal_fields();

// Each tool's result record, the refusal fields first.
std::vector<protocol::Field> write_result();
std::vector<protocol::Field> read_result();
std::vector<protocol::Field> correct_result();
std::vector<protocol::Field> verify_result();
std::vector<protocol::Field> pin_result();
std::vector<protocol::Field> export_result();
std::vector<protocol::Field> packet_result();
std::vector<protocol::Field> stamp_result();

}  // namespace door
