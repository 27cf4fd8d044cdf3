/*
 * Holds the three texts as compile-time constants, with no logic of their own. They are string
 * views, so filling the std::string fields of protocol::ServerIdentity from them takes an explicit
 * conversion.
 */
#pragma once
// How the door announces itself to an AI app: its name, the Pelorin release it ships with, and
// the instructions every agent reads before its first call.
#include <string_view>

namespace door {

inline constexpr std::string_view SERVER_NAME = "pelorin-seal-mcp";
inline constexpr std::string_view SERVER_VERSION = "0.1.5";
// The pieces are joined into one text with nothing put between them, so each piece but the last
// must end with its own blank. The field names, verdict words and quoted openings are what an
// agent is told to look for, so rewording them in the tools calls for the same change here. The 14
// days are plain text too and follow no constant. Rows counting from 0 matches the scope lines: a
// ledger of 5 rows has row 4 as its newest.
inline constexpr std::string_view INSTRUCTIONS =
    "This server seals notes in one local store and checks them. In every tool, namespace is the note's name, its "
    "path in the store's notes folder such as todo.txt; it is not the store's own namespace. record_write only makes "
    "a new note: on a note that already exists it is refused with field \"namespace\" and use_instead "
    "\"record_correct\", unless a person must look (red_line), and nothing is written: the change goes through "
    "record_correct with a reason, as a new row that says what changed. record_read always verifies first and "
    "answers with a verdict before any rows; when the store does not hold the rows are withheld unless you pass "
    "rely_on_red=true, and then every row and the note's text are flagged. The verdict is OK only when a pin kept "
    "outside the store folder agrees with it and is no older than 14 days; every verdict carries pins_age_seconds "
    "and outside_copy. NO_OUTSIDE_COPY (rows, and no pin kept outside the store) and STALE_PIN for a pin's age alone "
    "only wait for a pin: no row is shown to have changed, nothing is refused or withheld for them, their red_line "
    "starts with \"Not a change to the record:\", and record_pin makes the pin. A red verdict carries red_line, which "
    "says what is wrong and whose step is next; when it starts with \"This needs a person at this computer:\", tell "
    "the person and do not write or correct a note to make the check pass. A result with \"refused\": true is a "
    "refusal (isError at the MCP level) and nothing was done; a red verdict is a normal result, not an error. Every "
    "row number is a ledger row: its place in the store's one ledger, counting from 0, not a count within one note. "
    "The seal proves that rows were not altered after writing; it never proves the content is true.";

}  // namespace door
