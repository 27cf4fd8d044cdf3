#pragma once
// The stable vocabulary of failure: every Problem a check reports carries one of these codes,
// and a code never changes meaning. The sentence beside a problem is for people and comes
// from the check that raised it; the rule text here says what each code names.
//
// The table's order follows the order in which checks run (row rules, state rules, files,
// folds, pins, checkpoints, bundles, witnesses, decisions, hosted records, timestamps), with
// UNNAMED last; nothing sorts problems by it.
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace seal {

// Each code is a constant whose value is its own name. They stand in a namespace of their
// own because some codes share their names with other constants of the store (the heartbeat
// row's field list is HEARTBEAT_FIELDS too): write codes::FOLD_TWICE.
namespace codes {
inline constexpr char ROW_UNREADABLE[] = "ROW_UNREADABLE";
inline constexpr char UNKNOWN_KIND[] = "UNKNOWN_KIND";
inline constexpr char MISSING_FIELDS[] = "MISSING_FIELDS";
inline constexpr char CHAIN_BROKEN[] = "CHAIN_BROKEN";
inline constexpr char CHAIN_VALUE[] = "CHAIN_VALUE";
inline constexpr char ROW_FORM[] = "ROW_FORM";
inline constexpr char BAD_PATH[] = "BAD_PATH";
inline constexpr char BAD_TS[] = "BAD_TS";
inline constexpr char TS_ORDER[] = "TS_ORDER";
inline constexpr char TS_ORDER_SWITCH[] = "TS_ORDER_SWITCH";
inline constexpr char BAD_SWITCH[] = "BAD_SWITCH";
inline constexpr char SEQ_MISMATCH[] = "SEQ_MISMATCH";
inline constexpr char HEARTBEAT_FIELDS[] = "HEARTBEAT_FIELDS";
inline constexpr char SILENT_GAP[] = "SILENT_GAP";
inline constexpr char PAUSE_TWICE[] = "PAUSE_TWICE";
inline constexpr char PAUSE_NO_REASON[] = "PAUSE_NO_REASON";
inline constexpr char RESUME_NOT_PAUSED[] = "RESUME_NOT_PAUSED";
inline constexpr char HEARTBEAT_IN_PAUSE[] = "HEARTBEAT_IN_PAUSE";
inline constexpr char UNSEALED_MARK[] = "UNSEALED_MARK";
inline constexpr char CORRECTION_NO_REASON[] = "CORRECTION_NO_REASON";
inline constexpr char CORRECTION_LINK[] = "CORRECTION_LINK";
inline constexpr char PLAIN_RESEAL[] = "PLAIN_RESEAL";
inline constexpr char ADOPT_AFTER_ROW[] = "ADOPT_AFTER_ROW";
inline constexpr char ADOPT_WITHOUT_REASON[] = "ADOPT_WITHOUT_REASON";
inline constexpr char SYNC_OUTSIDE_PAUSE[] = "SYNC_OUTSIDE_PAUSE";
inline constexpr char SYNC_REASON[] = "SYNC_REASON";
inline constexpr char FILE_MISSING[] = "FILE_MISSING";
inline constexpr char FILE_CHANGED[] = "FILE_CHANGED";
inline constexpr char UNSEALED_TIP[] = "UNSEALED_TIP";
inline constexpr char FILE_NOT_REMOVED[] = "FILE_NOT_REMOVED";
inline constexpr char NO_ROW[] = "NO_ROW";
inline constexpr char NO_NOTE[] = "NO_NOTE";
inline constexpr char FOLD_UNREADABLE[] = "FOLD_UNREADABLE";
inline constexpr char FOLD_FORM[] = "FOLD_FORM";
inline constexpr char FOLD_CHAIN_BROKEN[] = "FOLD_CHAIN_BROKEN";
inline constexpr char FOLD_CHAIN_VALUE[] = "FOLD_CHAIN_VALUE";
inline constexpr char FOLD_TWICE[] = "FOLD_TWICE";
inline constexpr char FOLD_MISMATCH[] = "FOLD_MISMATCH";
inline constexpr char FOLD_MISSING[] = "FOLD_MISSING";
inline constexpr char NO_PINS[] = "NO_PINS";
inline constexpr char PIN_UNREADABLE[] = "PIN_UNREADABLE";
inline constexpr char PIN_DISAGREES[] = "PIN_DISAGREES";
inline constexpr char PINS_OUT_OF_ORDER[] = "PINS_OUT_OF_ORDER";
inline constexpr char PIN_MISDATED[] = "PIN_MISDATED";
inline constexpr char PINS_STALE[] = "PINS_STALE";
inline constexpr char CHECKPOINT_MISMATCH[] = "CHECKPOINT_MISMATCH";
inline constexpr char CHECKPOINT_INSIDE_STORE[] = "CHECKPOINT_INSIDE_STORE";
inline constexpr char PIN_VANISHED[] = "PIN_VANISHED";
inline constexpr char EMPTY_STORE[] = "EMPTY_STORE";
inline constexpr char LOCK_MISSING[] = "LOCK_MISSING";
inline constexpr char DEADLINE_PASSED[] = "DEADLINE_PASSED";
inline constexpr char BUNDLE_UNREADABLE[] = "BUNDLE_UNREADABLE";
inline constexpr char BUNDLE_SPEC[] = "BUNDLE_SPEC";
inline constexpr char MEMBER_UNSAFE[] = "MEMBER_UNSAFE";
inline constexpr char MEMBER_UNKNOWN[] = "MEMBER_UNKNOWN";
inline constexpr char MEMBER_MISSING[] = "MEMBER_MISSING";
inline constexpr char MEMBER_UNLISTED[] = "MEMBER_UNLISTED";
inline constexpr char MEMBER_CHANGED[] = "MEMBER_CHANGED";
inline constexpr char HEAD_MISMATCH[] = "HEAD_MISMATCH";
inline constexpr char BUNDLE_INDEX[] = "BUNDLE_INDEX";
inline constexpr char RECEIPT_UNREADABLE[] = "RECEIPT_UNREADABLE";
inline constexpr char RECEIPT_DISAGREES[] = "RECEIPT_DISAGREES";
inline constexpr char WITNESS_DISAGREES[] = "WITNESS_DISAGREES";
inline constexpr char WITNESS_COULD_NOT_CHECK[] = "WITNESS_COULD_NOT_CHECK";
inline constexpr char WITNESS_KEY_WEAK[] = "WITNESS_KEY_WEAK";
inline constexpr char PROOF_FAILS[] = "PROOF_FAILS";
inline constexpr char PACKET_TIE_UNVERIFIED[] = "PACKET_TIE_UNVERIFIED";
inline constexpr char PACKET_TEXT_MISMATCH[] = "PACKET_TEXT_MISMATCH";
inline constexpr char NOT_WITNESSED[] = "NOT_WITNESSED";
inline constexpr char PIN_POINTER[] = "PIN_POINTER";
inline constexpr char COSIGNATURE_REFUSED[] = "COSIGNATURE_REFUSED";
inline constexpr char WITNESSES_LOWERED[] = "WITNESSES_LOWERED";
inline constexpr char WITNESSES_AFTER_PIN[] = "WITNESSES_AFTER_PIN";
inline constexpr char GATE_UNUSABLE[] = "GATE_UNUSABLE";
inline constexpr char DECISIONS_CUT[] = "DECISIONS_CUT";
inline constexpr char DECISIONS_REWRITTEN[] = "DECISIONS_REWRITTEN";
inline constexpr char DECISION_TIP_MISSING[] = "DECISION_TIP_MISSING";
inline constexpr char NONCE_REPEATED[] = "NONCE_REPEATED";
inline constexpr char HOSTED_DISAGREES[] = "HOSTED_DISAGREES";
inline constexpr char HOSTED_UNREADABLE[] = "HOSTED_UNREADABLE";
inline constexpr char TIMESTAMP_UNREADABLE[] = "TIMESTAMP_UNREADABLE";
inline constexpr char TIMESTAMP_STATUS[] = "TIMESTAMP_STATUS";
inline constexpr char TIMESTAMP_IMPRINT[] = "TIMESTAMP_IMPRINT";
inline constexpr char TIMESTAMP_NONCE[] = "TIMESTAMP_NONCE";
inline constexpr char TIMESTAMP_SIGNATURE[] = "TIMESTAMP_SIGNATURE";
inline constexpr char TIMESTAMP_CHAIN[] = "TIMESTAMP_CHAIN";
inline constexpr char TIMESTAMP_WEAK[] = "TIMESTAMP_WEAK";
inline constexpr char TIMESTAMP_ROOTS[] = "TIMESTAMP_ROOTS";
inline constexpr char TIMESTAMP_NO_CRYPTO[] = "TIMESTAMP_NO_CRYPTO";
inline constexpr char TIMESTAMP_PAST_HEAD[] = "TIMESTAMP_PAST_HEAD";
inline constexpr char UNNAMED[] = "UNNAMED";
}  // namespace codes
// One row of the table: its place (from 1), the code, and the rule it names.
struct ProblemCode {
  int number;
  std::string_view code;
  std::string_view rule;
};

inline constexpr std::size_t CODE_COUNT = 91;

// The whole table, in its fixed order.
std::span<const ProblemCode> problem_codes();

// Every code in table order, UNNAMED last.
extern const std::array<std::string_view, CODE_COUNT> CODES;
// The ten timestamp codes, in table order.
extern const std::array<std::string_view, 10> TIMESTAMP_CODES;
// The codes of the contract's objects as the bundle and receipt checks use them.
extern const std::array<std::string_view, 6> CONTRACT_CODES;

// The table row of a code, or none for text that is not a code.
std::optional<ProblemCode> find_problem_code(std::string_view code);
bool is_problem_code(std::string_view code);

}  // namespace seal
