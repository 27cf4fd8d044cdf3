#pragma once
// The timings and sizes the sealing side shares.
#include <cstdint>

namespace desktop {

// The heartbeat cadence the engine store and its proof bundles are verified with (ten years),
// so a quiet engine store is never judged silent.
inline constexpr std::int64_t SEAL_CADENCE = 315360000;
// The watcher's wait after each turn, and its refresh interval (a green lasts this plus 120 s).
inline constexpr int POLL_SECONDS = 3;
inline constexpr int VERIFY_SECONDS = 60;
// Quiet polls after which a poll seals only every IDLE_SECONDS.
inline constexpr int IDLE_AFTER = 5;
inline constexpr int IDLE_SECONDS = 15;
// The longest a burst holds ready files back.
inline constexpr double COALESCE_MAX_SECONDS = 30.0;
// Every engine file and its copy are read in full at least once in this many watcher minutes.
inline constexpr int FULL_READ_MINUTES = 10;
// The wait for the store's lock (and the memory lock) in every process but a hook's, and in one.
inline constexpr double READ_LOCK_SECONDS = 30.0;
inline constexpr double HOOK_LOCK_SECONDS = 1.5;
// The longest a kept verify answer is given again, and a quick (look-only) one after the last full read.
inline constexpr int VERIFY_FULL_SECONDS = 300;
inline constexpr int QUICK_SECONDS = 60;
// A file written this recently (nanoseconds) never has its look trusted.
inline constexpr std::int64_t RACY_NS = 2000000000;
// Kept seal store objects per purpose, and kept verify answers, per process.
inline constexpr int STORES_KEPT = 4;
// The reparse-point file attribute bit: any reparse point counts as a link.
inline constexpr std::uint32_t REPARSE_POINT = 1024;
// Setup's option for the person's reason after a wipe, the first-row fields after a wipe,
// and the longest acknowledgement in characters.
inline constexpr const char* WIPE_FLAG = "--acknowledge-wipe";
inline constexpr const char* AFTER_WIPE = "after_wipe";
inline constexpr const char* WIPE_ACK = "wipe_ack";
inline constexpr int WIPE_ACK_MAX = 1000;

}  // namespace desktop
