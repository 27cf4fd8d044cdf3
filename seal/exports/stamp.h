#pragma once
// The receipt stamp: a short card, 78 characters wide, on when a note's newest row was
// recorded and by whose clock, what that does not show, and a short code; below, the row,
// the times, the pins, the witness, the full hash and how to check it. Made only from a
// store that verifies; writes nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace seal {

class StoreCore;

inline constexpr const char* STAMP_TITLE = "PELORIN RECEIPT STAMP";
inline constexpr const char* STAMP_LIMIT = "This shows what was recorded, not whether it is true.";
inline constexpr const char* STAMP_NOTICE =
    "This is a record, not a ruling. It shows what was recorded and that this computer's record of it has not "
    "changed since. It does not show that what it says is true, who wrote it, or that a court will accept it.";
inline constexpr const char* NOT_RECORDED = "time not recorded";
inline constexpr std::size_t CODE_LENGTH = 8;
inline constexpr std::size_t KEY_SHOWN = 16;
inline constexpr std::size_t CARD_WIDTH = 78;
inline constexpr std::size_t LABEL = 14;

struct StampOptions {
  std::optional<std::filesystem::path> receipts{};
  std::optional<std::filesystem::path> statement{};
  std::optional<std::string> witness_key_id{};
  std::optional<std::string> ns{};
  // Pins kept off the record, compared with the store before anything is stamped.
  std::optional<std::filesystem::path> pins{};
  // The witness key id the caller trusts.
  std::optional<std::string> trusted_key_id{};
};

struct StampReceipt {
  std::string name;
  std::int64_t witness_seq = 0;
  std::int64_t head_size = 0;
};

struct Stamp {
  std::string path;
  std::int64_t row = 0;
  std::string recorded_at;
  std::string recorded_ts;
  std::optional<std::string> witnessed_at;
  std::optional<std::string> witnessed_ts;
  std::optional<std::string> witness_key_id;
  bool witness_trusted = false;
  std::optional<StampReceipt> witness_receipt;
  bool witness_untied = false;
  bool receipts_given = false;
  std::string checked_at;
  std::int64_t pins_checked = 0;
  std::string code;
  std::string fingerprint;
  std::int64_t size = 0;
  std::string ns;
  std::string limit = STAMP_LIMIT;
  std::string notice = STAMP_NOTICE;
  std::string what;
  std::string sentence;
  std::string front;
  std::string details;
  std::string card;
};

// The stamp of the note's newest row; BundleRefused in every case the packet refuses, for a
// record the pins given disagree with, and for a row whose time is not one the store writes.
Stamp make_stamp(StoreCore& store, std::string_view note, const StampOptions& options = {});

// A time as a card shows it, "5 Mar 2026 at 09:00:00 UTC", from a store timestamp or a
// contract whole-second time; none for anything else.
std::optional<std::string> shown_time(std::string_view text);

// The text cut into lines of at most width characters at single spaces; a longer word stands
// alone on its line.
std::vector<std::string> wrap(std::string_view text, std::size_t width);

std::string stamp_sentence(const Stamp& stamp);
std::string stamp_front(const Stamp& stamp);
std::string stamp_details(const Stamp& stamp);

}  // namespace seal
