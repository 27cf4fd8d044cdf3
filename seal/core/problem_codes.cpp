#include "seal/core/problem_codes.h"

#include <algorithm>

namespace seal {

using namespace codes;

namespace {

constexpr std::array<ProblemCode, CODE_COUNT> TABLE{{
    {1, ROW_UNREADABLE, "a ledger line (or decision log line, or a packet's row) is not a readable row"},
    {2, UNKNOWN_KIND,
     "a row of a kind the store does not know; in a packet, a row that does not seal a note's content"},
    {3, MISSING_FIELDS,
     "a row lacks a field its kind requires, its prev or chain is not text, or a field is not of the type its kind "
     "gives it"},
    {4, CHAIN_BROKEN, "a row's prev is not the chain of the row before it (the first row's is not the genesis value)"},
    {5, CHAIN_VALUE, "a row's chain does not match its own contents"},
    {6, ROW_FORM,
     "a line is not in the one fixed text form its writer writes (or, in the decision log, has fields the log never "
     "writes or no single line feed)"},
    {7, BAD_PATH,
     "a note path in a row is not text, leaves notes/ or is not in clean form; a link on a note's path; the notes "
     "folder is a link"},
    {8, BAD_TS, "a row's time is not a timestamp in the store's form naming a real moment"},
    {9, TS_ORDER, "a row is dated before the row before it"},
    {10, TS_ORDER_SWITCH,
     "a namespace or witnesses-list row is dated before the row before it, so its rule could look in force for earlier "
     "rows"},
    {11, BAD_SWITCH, "a namespace or witnesses-list row the gate could not use, named by the field at fault"},
    {12, SEQ_MISMATCH,
     "a row's seq is not a whole number or not its place in the ledger (a shifted run reported once)"},
    {13, HEARTBEAT_FIELDS, "a heartbeat carries fields it must not, or names a silence rule there is not"},
    {14, SILENT_GAP,
     "from the first heartbeat on, outside a pause with a reason, rows further apart than twice the cadence"},
    {15, PAUSE_TWICE, "a pause while already paused"},
    {16, PAUSE_NO_REASON, "a pause without a reason"},
    {17, RESUME_NOT_PAUSED, "a resume while not paused"},
    {18, HEARTBEAT_IN_PAUSE, "a heartbeat while paused"},
    {19, UNSEALED_MARK, "a note row's unsealed mark missing inside a pause or present outside one"},
    {20, CORRECTION_NO_REASON, "a correction or removed row without a reason"},
    {21, CORRECTION_LINK,
     "a correction, removed or synced row that does not name the note's previous row, or names a note with no earlier "
     "row"},
    {22, PLAIN_RESEAL,
     "a note sealed again by a plain write after a row written while paused, instead of by a correction"},
    {23, ADOPT_AFTER_ROW, "an adopted row for a note that already has a row"},
    {24, ADOPT_WITHOUT_REASON,
     "an adopted row without a reason after the first batch, or with an empty or non-text reason"},
    {25, SYNC_OUTSIDE_PAUSE, "a synced row outside a pause"},
    {26, SYNC_REASON, "a synced row that does not repeat its pause's reason"},
    {27, FILE_MISSING, "a note's file is not there"},
    {28, FILE_CHANGED,
     "a note's bytes are not those its newest row sealed (size or SHA-256); in a packet, also a row that seals another "
     "note"},
    {29, UNSEALED_TIP, "a note's newest row was written while paused and still waits for a correction"},
    {30, FILE_NOT_REMOVED, "a note whose newest row removed it still has something at its path"},
    {31, NO_ROW, "a file under the notes folder has no row"},
    {32, NO_NOTE, "a note asked about has neither a row nor a file"},
    {33, FOLD_UNREADABLE, "a day-fold line is not a readable fold"},
    {34, FOLD_FORM, "a day-fold line is not in the fixed text form"},
    {35, FOLD_CHAIN_BROKEN, "a fold's prev is not the chain of the fold before it"},
    {36, FOLD_CHAIN_VALUE, "a fold's chain does not match its contents"},
    {37, FOLD_TWICE, "one day folded twice"},
    {38, FOLD_MISMATCH, "a fold differs from the fold worked out again from the ledger"},
    {39, FOLD_MISSING, "a day with rows has no fold though a later day is folded"},
    {40, NO_PINS, "there is no pin to compare with (no pin in the folder, or no pins folder named to the gate)"},
    {41, PIN_UNREADABLE, "a pin or send file is not a readable pin"},
    {42, PIN_DISAGREES, "the ledger or folds no longer give what a pin saw: rewritten after the fact"},
    {43, PINS_OUT_OF_ORDER, "a later-dated pin saw fewer rows than an earlier one"},
    {44, PIN_MISDATED, "a pin's time disagrees with the times of the rows it saw or did not see"},
    {45, PINS_STALE, "the newest pin is older than the limit asked for, or dated after now"},
    {46, CHECKPOINT_MISMATCH, "a checkpoint file disagrees with the store (a full verify follows)"},
    {47, CHECKPOINT_INSIDE_STORE, "a checkpoint file kept inside the store root"},
    {48, PIN_VANISHED, "a pin a checkpoint compared is gone"},
    {49, EMPTY_STORE, "the store folder is not there; to the gate, a store with no rows that was not allowed empty"},
    {50, LOCK_MISSING, "to the gate, a store with rows but no lock file of either kind"},
    {51, DEADLINE_PASSED, "the gate's check did not finish within its deadline"},
    {52, BUNDLE_UNREADABLE, "a bundle is not a zip, or its manifest is missing, too large, unreadable or malformed"},
    {53, BUNDLE_SPEC, "a bundle's spec version is unknown, or lower than what the bundle carries needs"},
    {54, MEMBER_UNSAFE, "a member that would land outside the folder, or cannot be written on this system"},
    {55, MEMBER_UNKNOWN, "a member in no place a bundle or packet has"},
    {56, MEMBER_MISSING, "a member every bundle or packet holds is missing, or one the manifest lists is absent"},
    {57, MEMBER_UNLISTED, "a member the manifest does not list"},
    {58, MEMBER_CHANGED, "a member whose bytes differ from the manifest's size and SHA-256, or cannot be read"},
    {59, HEAD_MISMATCH, "the head file differs from the head the ledger (or the proof) gives"},
    {60, BUNDLE_INDEX, "the bundle index is unreadable or disagrees with the ledger it travels with"},
    {61, RECEIPT_UNREADABLE,
     "a receipt or witness statement that cannot be read, is not the named witness's, names another namespace, or does "
     "not verify"},
    {62, RECEIPT_DISAGREES, "a receipt names a head the ledger does not hold"},
    {63, WITNESS_DISAGREES, "a witness's export contradicts the ledger"},
    {64, WITNESS_COULD_NOT_CHECK, "a witness's export could not be checked"},
    {65, WITNESS_KEY_WEAK, "the witness statement holds a weak Ed25519 key"},
    {66, PROOF_FAILS,
     "a packet's proof does not lead from its row to its head, or its consistency proof does not hold"},
    {67, PACKET_TIE_UNVERIFIED,
     "a packet's row is not tied directly to a witnessed head: a step the packet cannot check alone"},
    {68, PACKET_TEXT_MISMATCH,
     "a packet's exhibit or certification text is missing or differs from the text rebuilt from the packet"},
    {69, NOT_WITNESSED,
     "no receipt of the named witness holds a head of the ledger, fewer than k of the sealed witnesses confirmed, or "
     "no receipts were named"},
    {70, PIN_POINTER, "the newest-pin pointer cannot be used, so every pin was read"},
    {71, COSIGNATURE_REFUSED, "a listed cosigner's cosignature does not count"},
    {72, WITNESSES_LOWERED, "a witnesses list whose k is below a k sealed before it"},
    {73, WITNESSES_AFTER_PIN, "the witnesses list in force was sealed at or after the head the gate relies on"},
    {74, GATE_UNUSABLE, "the code of a decision row written when the gate could not run"},
    {75, DECISIONS_CUT, "the decision log ends before a tip of it that the ledger sealed"},
    {76, DECISIONS_REWRITTEN,
     "the decision log differs from a tip of it that the ledger sealed, or one tip was sealed twice"},
    {77, DECISION_TIP_MISSING, "a sealed tip of the decision log cannot be used, or the ledger seals none"},
    {78, NONCE_REPEATED, "two decision rows share one nonce"},
    {79, HOSTED_DISAGREES, "a hosted witness's public record contradicts the ledger"},
    {80, HOSTED_UNREADABLE, "a hosted witness's answer file cannot be read"},
    {81, TIMESTAMP_UNREADABLE,
     "a timestamp token or reply that cannot be read (DER rules, structure, missing parts, an unknown hash)"},
    {82, TIMESTAMP_STATUS, "a timestamp reply whose status is not granted"},
    {83, TIMESTAMP_IMPRINT, "a token over other data than the data or digest given"},
    {84, TIMESTAMP_NONCE, "a token whose nonce is not the one sent, or that carries none when one was sent"},
    {85, TIMESTAMP_SIGNATURE,
     "a token whose signed attributes or signature do not check, or that lacks its signer's certificate"},
    {86, TIMESTAMP_CHAIN, "a signer certificate that does not lead to a trusted root under the chain rules"},
    {87, TIMESTAMP_WEAK,
     "an imprint or certificate signature over SHA-1, or a certificate signed with a hash other than SHA-256, SHA-384 "
     "or SHA-512"},
    {88, TIMESTAMP_ROOTS,
     "no trusted root given, roots that cannot be read as certificates, or a root not marked as an authority"},
    {89, TIMESTAMP_NO_CRYPTO, "the certificate and signature library (OpenSSL) is not available to check a token"},
    {90, TIMESTAMP_PAST_HEAD, "a bundle's timestamp is for a head the ledger does not give"},
    {91, UNNAMED, "the default of a Problem made without a code; no check reports it"},
}};

template <std::size_t N>
constexpr std::array<std::string_view, N> codes_from(std::size_t first) {
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = TABLE[first + i].code;
  return out;
}

}  // namespace

std::span<const ProblemCode> problem_codes() { return TABLE; }

const std::array<std::string_view, CODE_COUNT> CODES = codes_from<CODE_COUNT>(0);

const std::array<std::string_view, 10> TIMESTAMP_CODES = {
    TIMESTAMP_UNREADABLE, TIMESTAMP_STATUS, TIMESTAMP_IMPRINT, TIMESTAMP_NONCE,     TIMESTAMP_SIGNATURE,
    TIMESTAMP_CHAIN,      TIMESTAMP_WEAK,   TIMESTAMP_ROOTS,   TIMESTAMP_NO_CRYPTO, TIMESTAMP_PAST_HEAD,
};

const std::array<std::string_view, 6> CONTRACT_CODES = {
    BUNDLE_INDEX, RECEIPT_UNREADABLE, RECEIPT_DISAGREES, WITNESS_DISAGREES, WITNESS_COULD_NOT_CHECK, WITNESS_KEY_WEAK,
};

std::optional<ProblemCode> find_problem_code(std::string_view code) {
  const auto it = std::find_if(TABLE.begin(), TABLE.end(), [&](const ProblemCode& row) { return row.code == code; });
  if (it == TABLE.end()) return std::nullopt;
  return *it;
}

bool is_problem_code(std::string_view code) { return find_problem_code(code).has_value(); }

}  // namespace seal
